/*
 * Tests FileImage, which serves reads of a mapped file through a window of the given size and
 * counts the underlying file reads. Pin copies a region into memory, so it stays readable after
 * the file shrinks. A read not wholly inside a pin goes to the file and throws IOException, saying
 * how many bytes it got.
 */
#include "sdk/data_providers/FileImage.h"
#include "tests/support/TempFile.h"
#include "tests/support/ThrowsMessage.h"

#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <unistd.h>

using Quorvane::TestSupport::TempFile;
using Tallowmere::Corvexa::DataProviders::FileImage;

namespace {

// The i / 256 term shifts each 256-byte block, so the pattern never repeats at a 256-byte stride.
// A read from a wrong offset therefore shows up.
std::vector<std::byte> Pattern(std::size_t size) {
    std::vector<std::byte> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::byte>((i * 7 + i / 256) & 0xFF);
    return bytes;
}

std::vector<std::byte> ReadBack(const FileImage& image, std::int64_t offset, std::size_t length) {
    std::vector<std::byte> out(length);
    image.Read(offset, out);
    return out;
}

std::vector<std::byte> Slice(const std::vector<std::byte>& bytes, std::size_t offset, std::size_t length) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(offset),
            bytes.begin() + static_cast<std::ptrdiff_t>(offset + length)};
}

} // namespace

TEST(FileImage, SequentialReadsStreamThroughTheWindowWithFewFileReads) {
    const auto bytes = Pattern(100'000);
    TempFile file(bytes);
    const FileImage image(Platform::Os::FileMapping(file.Path()), 8192);
    EXPECT_EQ(image.Size(), 100'000);
    // 300-byte reads from an odd start straddle every window boundary.
    for (std::size_t offset = 17; offset + 300 <= bytes.size(); offset += 300)
        ASSERT_EQ(ReadBack(image, static_cast<std::int64_t>(offset), 300), Slice(bytes, offset, 300))
            << offset;
    // 100,000 / 8192 is 12 windows. Allowing two reads each plus two gives a ceiling of 26 file
    // reads for the forward sweep.
    EXPECT_LE(image.FileReads(), 100'000 / 8192 * 2 + 2);
    // Reading backwards still gives the right bytes.
    EXPECT_EQ(ReadBack(image, 5, 10), Slice(bytes, 5, 10));
    // The last bytes of the file, and a large read that goes to the file directly.
    EXPECT_EQ(ReadBack(image, 99'990, 10), Slice(bytes, 99'990, 10));
    EXPECT_EQ(ReadBack(image, 1000, 50'000), Slice(bytes, 1000, 50'000));
    EXPECT_TRUE(ReadBack(image, 50, 0).empty());
}

TEST(FileImage, PinnedRegionsStayReadableAfterTheFileIsCutShort) {
    const auto bytes = Pattern(50'000);
    TempFile file(bytes);
    FileImage image(Platform::Os::FileMapping(file.Path()), 8192);
    image.Pin(0, 64);
    image.Pin(30'000, 1000);
    const std::int64_t readsAfterPinning = image.FileReads();
    ASSERT_EQ(::truncate(file.Path().c_str(), 100), 0);
    EXPECT_EQ(ReadBack(image, 0, 64), Slice(bytes, 0, 64));
    EXPECT_EQ(ReadBack(image, 30'500, 500), Slice(bytes, 30'500, 500));
    // Both reads fall inside pins, 0 to 64 and 30,000 to 31,000, so no file read happens.
    EXPECT_EQ(image.FileReads(), readsAfterPinning);
    // Partly pinned is not pinned: the region straddles the end of the pin and the file no longer has it.
    EXPECT_THROW_MSG(
        ReadBack(image, 30'900, 200), Platform::IOException,
        "IBT file [" + file.Path() +
            "] is shorter than when it was opened: only 0 of the 200 bytes at offset 30900 could be "
            "read");
    // The file now ends at 100, so only 96 to 99, four bytes, exist.
    EXPECT_THROW_MSG(
        ReadBack(image, 96, 8), Platform::IOException,
        "IBT file [" + file.Path() +
            "] is shorter than when it was opened: only 4 of the 8 bytes at offset 96 could be read");
    EXPECT_THROW_MSG(
        ReadBack(image, 0, 40'000), Platform::IOException,
        "IBT file [" + file.Path() +
            "] is shorter than when it was opened: only 100 of the 40000 bytes at offset 0 could be "
            "read");
}

// Zero length, negative offset, a region ending at 1001 past the 1000-byte file, and one over
// MaxPinnedBytes are each ignored without reading. A valid whole-file pin costs a single read.
TEST(FileImage, PinIgnoresEmptyOutsideAndOversizedRegions) {
    TempFile file(Pattern(1000));
    FileImage image(Platform::Os::FileMapping(file.Path()));
    image.Pin(10, 0);
    image.Pin(-1, 10);
    image.Pin(990, 11);
    image.Pin(0, FileImage::MaxPinnedBytes + 1);
    EXPECT_EQ(image.FileReads(), 0);
    image.Pin(0, 1000);
    EXPECT_EQ(image.FileReads(), 1);
}
