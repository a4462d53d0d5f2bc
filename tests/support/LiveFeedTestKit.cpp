/*
 * Fills recordings with records derived wholly from their tick, so a reader can tell a clean copy
 * from a torn one. PatternFile lays out a two-variable file through IbtImageBuilder, then rewrites
 * each record with FillPattern. MatchesPattern and PatternTick check a copied record against the
 * same rule. PatternBufLen builds the same variables, so its length matches the file's records.
 */
#include "tests/support/LiveFeedTestKit.h"

#include "tests/support/IbtImageBuilder.h"
#include "tests/support/SharedMemoryNames.h"

#include <cstring>

namespace Quorvane::TestSupport {

namespace {
// Byte i of a tick's record. For tick 1 and i 5 it is 131 + 35 = 166.
std::byte PatternByte(std::int32_t tick, std::size_t i) {
    return static_cast<std::byte>(
        (static_cast<std::uint32_t>(tick) * 131u + static_cast<std::uint32_t>(i) * 7u) & 0xFFu);
}
} // namespace

std::int32_t PatternBufLen(std::int32_t fillBytes) {
    IbtImageBuilder b;
    b.AddVariable(Var("Tick", irsdk_VarType::irsdk_int));
    b.AddVariable(Var("Fill", irsdk_VarType::irsdk_char, fillBytes));
    // For fillBytes 240 the variables end at 244, so the length is 256.
    return b.BufLen();
}

Tools::LiveFeed::IbtRecording PatternRecording(int records, std::int32_t firstTick, std::int32_t fillBytes) {
    return Tools::LiveFeed::IbtRecording::FromBytes(PatternFile(records, firstTick, fillBytes), "pattern recording");
}

std::vector<std::byte> PatternFile(int records, std::int32_t firstTick, std::int32_t fillBytes) {
    IbtImageBuilder b;
    b.TickRate(60);
    b.AddVariable(Var("Tick", irsdk_VarType::irsdk_int));
    b.AddVariable(Var("Fill", irsdk_VarType::irsdk_char, fillBytes));
    b.SessionText(kPatternSessionText);
    // The records start as zeros and are overwritten below, padding bytes included.
    b.AddRecords(records, {});
    Bytes file = b.BuildFile();
    // Fill each record whole, padding included, through the file's own layout.
    irsdk_header h{};
    // The offsets come from the built header, so each record is filled where the file actually
    // places it.
    std::memcpy(&h, file.data(), sizeof h);
    for (int i = 0; i < records; ++i)
        FillPattern(
            std::span(file).subspan(static_cast<std::size_t>(h.varBuf[0].bufOffset) +
                                        static_cast<std::size_t>(i) * static_cast<std::size_t>(h.bufLen),
                                    static_cast<std::size_t>(h.bufLen)),
            firstTick + i);
    return file;
}

void FillPattern(std::span<std::byte> record, std::int32_t tick) {
    for (std::size_t i = 0; i < record.size(); ++i)
        record[i] = PatternByte(tick, i);
    // The tick then overwrites bytes 0 to 3. A record shorter than that holds only derived bytes.
    if (record.size() >= sizeof tick)
        std::memcpy(record.data(), &tick, sizeof tick);
}

bool MatchesPattern(std::span<const std::byte> record, std::int32_t tick) {
    if (record.size() < sizeof tick || PatternTick(record) != tick)
        return false;
    // Bytes 0 to 3 were already checked as the tick.
    for (std::size_t i = sizeof tick; i < record.size(); ++i)
        if (record[i] != PatternByte(tick, i))
            return false;
    return true;
}

std::int32_t PatternTick(std::span<const std::byte> record) {
    std::int32_t tick = 0;
    if (record.size() >= sizeof tick)
        std::memcpy(&tick, record.data(), sizeof tick);
    return tick;
}

Tools::LiveFeed::LiveFeedOptions UniqueFeedOptions(const std::string& tag, std::int32_t numBuf) {
    Tools::LiveFeed::LiveFeedOptions o;
    // The suffixes keep the two object names apart for the same tag.
    o.MemMapFileName = UniqueShmName(tag + "-mem");
    o.DataValidEventName = UniqueShmName(tag + "-event");
    o.NumBuf = numBuf;
    return o;
}

} // namespace Quorvane::TestSupport
