#include "update/services/AppPaths.h"

#include <gtest/gtest.h>

#include <cstdlib>

using Tallowmere::UpdateClient::Services::AppPaths;

TEST(AppPaths, TextsAreComputedFromTheApplicationName) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string restore = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/data/home", 1);
    const AppPaths paths("Quorvane");
    EXPECT_EQ(paths.AppName(), "Quorvane");
    EXPECT_EQ(paths.DataFolder(), "/data/home/Tallowmere/Quorvane");
    EXPECT_EQ(paths.LogsFolder(), "/data/home/Tallowmere/Quorvane/logs");
    EXPECT_EQ(paths.RegistryKeyPath(), "Software\\Tallowmere\\Quorvane");

    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(AppPaths("X").DataFolder(), std::string(std::getenv("HOME")) + "/.local/share/Tallowmere/X");
    if (saved)
        ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
}
