// Writes the seed corpora of the fuzz targets: small, valid inputs our own fixture writer makes, and the session
// text of the real recorded file when the fixtures folder is present. Usage: fuzz_make_seeds OUT [FIXTURES]
#include "tests/support/IbtImageBuilder.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

using namespace Quorvane::TestSupport;
namespace fs = std::filesystem;

namespace {

void Write(const fs::path& dir, const std::string& name, const void* data, std::size_t size) {
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
void Write(const fs::path& dir, const std::string& name, const Bytes& bytes) {
    Write(dir, name, bytes.data(), bytes.size());
}
void WriteText(const fs::path& dir, const std::string& name, const std::string& text) {
    Write(dir, name, text.data(), text.size());
}

const char* kSession = "---\nWeekendInfo:\n TrackName: spielberg gp\n TrackID: 252\n WeekendOptions:\n  NumStarters: 20\n"
                       "SessionInfo:\n Sessions:\n - SessionNum: 0\n   SessionType: Practice\n"
                       "DriverInfo:\n Drivers:\n - CarIdx: 0\n   UserName: A B\n   CarNumber: \"7\"\n"
                       "CarSetup:\n Tires:\n  LeftFront:\n   ColdPressure: 165 kPa\n...\n";

// One long scalar and 25,000 aliases of it: each alias copies the whole scalar.
std::string LongScalarAliases() {
    std::string text = "b: &b " + std::string(100000, 'x') + "\n";
    for (int i = 0; i < 25000; ++i)
        text += "k" + std::to_string(i) + ": *b\n";
    return text;
}

// A session text of a full field, far longer than the sample: long inputs reach other paths of the readers
// (buffer refills, budgets) that a few kilobytes never do.
std::string LongSession() {
    std::string text = "---\nWeekendInfo:\n TrackName: spielberg gp\n TrackID: 252\nDriverInfo:\n Drivers:\n";
    for (int i = 0; i < 2000; ++i)
        text += " - CarIdx: " + std::to_string(i) + "\n   UserName: Driver " + std::to_string(i) +
                "\n   TeamName: Team 'x' " + std::to_string(i) + "\n   CarNumber: \"" + std::to_string(i) +
                "\"\n   CarClassColor: 0xffda59\n   Tags: [a, {b: c}]\n";
    return text + "...\n";
}

IbtImageBuilder Sample() {
    IbtImageBuilder b;
    b.AddVariable({.Name = "SessionTime", .Type = irsdk_VarType::irsdk_double, .Unit = "s", .CountAsTime = true})
        .AddVariable({.Name = "Speed", .Type = irsdk_VarType::irsdk_float, .Desc = "GPS speed", .Unit = "m/s"})
        .AddVariable({.Name = "CarIdxLap", .Type = irsdk_VarType::irsdk_int, .Count = 8})
        .AddVariable({.Name = "DriverName", .Type = irsdk_VarType::irsdk_char, .Count = 16})
        .AddVariable({.Name = "OnPitRoad", .Type = irsdk_VarType::irsdk_bool})
        .SessionText(kSession);
    b.AddRecords(3, [](RecordWriter& w, int i) {
        w.Set("SessionTime", i / 60.0).Set("Speed", 12.5f * static_cast<float>(i)).SetText("DriverName", "abc");
    });
    return b;
}


} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: fuzz_make_seeds OUT [FIXTURES]\n";
        return 2;
    }
    const fs::path out = argv[1];
    const std::string fixtures = argc > 2 ? argv[2] : "";

    Write(out / "live_image", "sample", Sample().BuildLive(3, 10));
    Write(out / "live_image", "one-buffer", Sample().BuildLive(1, 1));
    Write(out / "ibt_file", "sample", Sample().BuildFile());
    Write(out / "ibt_file", "truncated", Sample().ClaimedRecordCount(10).BuildFile());
    Write(out / "ibt_file", "version3", Sample().Version(3).TrailingBytes(7).BuildFile());

    const std::string real =
        fixtures.empty() ? std::string() : RecordedSessionText((fs::path(fixtures) / "recorded-spielberg.ibt").string());
    for (const char* kind : {"session_text", "yaml", "outline"}) {
        WriteText(out / kind, "sample", kSession);
        WriteText(out / kind, "quoting", "WeekendInfo:\n TrackName: a: b\n Note: {x}\n List:\n - *ref\n");
        WriteText(out / kind, "utf8", "---\nEncoding: UTF8\nName: Caf\xC3\xA9\n");
        // The outline target reads its first line as the query: the long seeds get a short one of their own.
        const std::string query = std::string(kind) == "outline" ? "driver\n" : "";
        WriteText(out / kind, "long-scalar-aliases", query + LongScalarAliases());
        WriteText(out / kind, "long-session", query + LongSession());
        if (!real.empty())
            WriteText(out / kind, "real", real);
    }
    WriteText(out / "update_json", "check", R"({"update_available":true,"is_critical_update":false,"release_notes":"x"})");
    WriteText(out / "update_json", "download", R"({"download_url":"https://example.invalid/a.msi","sha256":"00","size":10})");
    WriteText(out / "update_json", "error", R"({"error":"bad","message":"no"})");
    WriteText(out / "installer_name", "address",
              "https://cdn.example/files/Quorvane%20Setup%E2%80%931.4.exe?t=1#x");
    WriteText(out / "outline", "with-query", std::string("track\n") + kSession);
    {
        // control byte, query length, query, then variable headers as the image holds them
        std::string seed = "\x05\x09speed lap";
        const auto vars = Sample().Vars();
        seed.append(reinterpret_cast<const char*>(vars.data()), vars.size() * sizeof(irsdk_varHeader));
        WriteText(out / "variable_query", "sample", seed);
    }
    return 0;
}
