/*
 * Test fixture that points the application path at a fresh temporary directory and sends
 * notifications to a recording notifier for each test. TearDown undoes both, so later tests see
 * neither. The helpers write small XML tables under that directory's template folder.
 */
#pragma once

#include <gtest/gtest.h>

#include "common/notifier.h"
#include "common/swsystem.h"
#include "support/recordingnotifier.h"
#include "support/tablefile.h"
#include "support/tempdir.h"

namespace talvex::test {

// A temporary application directory with small template files of the test's own.
class DictionaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        TSWSystem::SetAppPath(appDir.Path());
        SetNotifier(&notifier);
    }
    void TearDown() override {
        TSWSystem::SetAppPath("");
        SetNotifier(nullptr);
    }
    std::string Template(const std::string& name) const { return appDir.File("template/" + name); }
    void WriteTemplate(const std::string& name, const TColumns& columns, const TRows& rows) {
        // An empty placeholder is written first so that the template folder exists before
        // WriteTable writes into it.
        appDir.Write("template/.keep", "");
        ASSERT_TRUE(WriteTable(Template(name), columns, rows)) << name;
    }
    // codedic.xml rows give fieldName, id and value, in that order.
    void WriteCodeDic(const TRows& rows) {
        WriteTemplate("codedic.xml",
                      {{"fieldName", TFieldType::ftWideString},
                       {"id", TFieldType::ftInteger},
                       {"value", TFieldType::ftWideString}},
                      rows);
    }

    TTempDir appDir;
    TRecordingNotifier notifier;
};

} // namespace talvex::test
