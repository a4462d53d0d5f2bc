/*
 * Tests the irsdk types read straight from raw bytes: varBuf descriptors copied out by index with
 * a range check, fixed-size text fields turned into strings, and the variable type's names and
 * element sizes.
 */
#include "sdk/defines/IrsdkDefines.h"
#include "tests/support/ThrowsMessage.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Tallowmere::Corvexa::irSDKDefines;

TEST(IrsdkHeader, GetVarBufCopiesTheDescriptorBytes) {
    std::byte raw[112];
    for (int i = 0; i < 112; ++i)
        raw[i] = static_cast<std::byte>(i);
    irsdk_header h;
    std::memcpy(&h, raw, sizeof h);
    const irsdk_varBuf first = h.GetVarBuf(0);
    const irsdk_varBuf last = h.GetVarBuf(3);
    // Descriptor 0 starts at byte 48 and each takes 16 bytes, so descriptor 3 starts at 48 + 3*16
    // = 96; indices 4 and -1 fall outside the four.
    EXPECT_EQ(std::memcmp(&first, raw + 48, 16), 0);
    EXPECT_EQ(std::memcmp(&last, raw + 96, 16), 0);
    for (int bad : {4, -1})
        EXPECT_THROW_MSG(h.GetVarBuf(bad), Platform::ArgumentOutOfRangeException,
                         "Specified argument was out of the range of valid values. (Parameter 'index')");
}

TEST(IrsdkVarHeader, TextFieldsEndAtTheFirstNulOrTheFieldEnd) {
    irsdk_varHeader h{};
    std::memset(h.name, 'N', sizeof h.name); // 32 letters, no NUL
    std::memcpy(h.unit, "m/s\xB2", 4);       // the ANSI code page's superscript two
    EXPECT_EQ(h.Name(), std::string(32, 'N'));
    EXPECT_EQ(h.Desc(), "");
    EXPECT_EQ(h.Unit(), "m/s\xC2\xB2");
}

TEST(IrsdkVarType, NamesAndSizes) {
    EXPECT_EQ(ToString(irsdk_VarType::irsdk_ETCount), "irsdk_ETCount");
    // A value that matches no enumerator prints as its number.
    EXPECT_EQ(ToString(static_cast<irsdk_VarType>(42)), "42");
    EXPECT_EQ(ElementSize(irsdk_VarType::irsdk_double), 8);
    EXPECT_EQ(ElementSize(irsdk_VarType::irsdk_bool), 1);
    EXPECT_EQ(ElementSize(irsdk_VarType::irsdk_bitField), 4);
}
