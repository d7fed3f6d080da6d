/*
 * Gives each import test its own application directory holding a copy of the shipped templates,
 * and a notifier that collects message texts instead of showing them. SetUp points the
 * process-wide application path and notifier at these members and clears HTTP cookies. It then
 * writes a web configuration naming a port where nothing listens. TearDown resets the path and
 * notifier, so a test must not outlive its fixture while still using them.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "common/notifier.h"
#include "common/swsystem.h"
#include "excelimport/workbookfixture.h"
#include "protocol/httpclient.h"
#include "support/tempdir.h"

namespace talvex::test {

// An application directory holding the shipped templates, pointed at a service.
class ImportTest : public ::testing::Test {
protected:
    struct TQuietNotifier : TNotifier {
        std::vector<std::string> messages;
        void ShowMessage(const std::string& text, TMessageIcon, const std::string&) override {
            messages.push_back(text);
        }
    };

    void SetUp() override {
        // The templates are copied before SetAppPath, so the application finds them in place as
        // soon as it looks in the new directory.
        std::filesystem::copy(std::string(TALVEX_APPDATA) + "/template", appDir.Path() + "template",
                              std::filesystem::copy_options::recursive);
        TSWSystem::SetAppPath(appDir.Path());
        SetNotifier(&notifier);
        ClearHttpCookies();
        PointAt("http://127.0.0.1:1"); // no service unless a test starts one
    }
    void TearDown() override {
        TSWSystem::SetAppPath("");
        // Without this reset, the global notifier would point at this fixture's member after the
        // fixture is destroyed.
        SetNotifier(nullptr);
    }
    // Overwrites system.webconfig with a single [web] section, so each call replaces the previous
    // address rather than adding to it.
    void PointAt(const std::string& url) { appDir.Write("system.webconfig", "[web]\nurl=" + url + "\n"); }
    std::string Workbook(const std::string& name, const TSheetRows& rows,
                         const std::string& sheet = "Sheet1") {
        const std::string path = appDir.File(name);
        EXPECT_TRUE(WriteXlsx(path, {{sheet, rows}}));
        return path;
    }

    TTempDir appDir;
    TQuietNotifier notifier;
};

// Builds a text cell from a literal by way of std::string.
inline TCell S(const char* text) {
    return std::string(text);
}

} // namespace talvex::test
