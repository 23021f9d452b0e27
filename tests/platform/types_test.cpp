#include <gtest/gtest.h>

#include "platform/win32.h"

// The record layouts of files and messages depend on these widths.
TEST(Win32Types, WidthsMatchTheWindowsAbi) {
    EXPECT_EQ(sizeof(DWORD), 4u);
    EXPECT_EQ(sizeof(LONG), 4u);
    EXPECT_EQ(sizeof(WCHAR), 2u);
    EXPECT_EQ(sizeof(LPARAM), sizeof(void*));
    EXPECT_EQ(RGB(1, 2, 3), 0x00030201u);
    EXPECT_EQ(GET_X_LPARAM(MAKELPARAM(-5, 7)), -5);
    EXPECT_EQ(GET_Y_LPARAM(MAKELPARAM(-5, 7)), 7);
    EXPECT_TRUE(IS_INTRESOURCE(MAKEINTRESOURCE(454)));
}
