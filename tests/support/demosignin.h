#pragma once

#include <gtest/gtest.h>

#include "common/swencrypt.h"
#include "protocol/datasync.h"

namespace talvex::test {

// The stand-in service's demo account, as it seeds it.
inline constexpr const char* kDemoAccount = "demo";
inline constexpr const char* kDemoPassword = "talvex123";

// Signs the client in as the demo account, the way the program does (the password's digest).
inline ::testing::AssertionResult SignInAsDemo(TDataSync& client) {
    TWebUser user;
    if (client.UserLogin(kDemoAccount, MD5Hex(kDemoPassword), 0, user))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the demo sign-in was refused: " << client.GetLastError();
}

} // namespace talvex::test
