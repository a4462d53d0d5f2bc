// Writes a recorded file whose session text is a near-cap text of one of the shapes that cost the most as an
// outline, for measuring what the program holds (run the window on it under /usr/bin/time -v). Usage:
//   near_cap_ibt ascii|high-bytes|invalid-utf8|deep|deep-invalid-utf8 OUT.ibt
#include "bench/GeneratedSessionText.h"
#include "tests/support/IbtImageBuilder.h"

#include <iostream>
#include <map>
#include <string>

using namespace Quorvane;
using TestSupport::irsdk_VarType;

int main(int argc, char** argv) {
    const std::map<std::string, Bench::NearCapShape> shapes = {
        {"ascii", Bench::NearCapShape::Ascii},
        {"high-bytes", Bench::NearCapShape::HighBytes},
        {"invalid-utf8", Bench::NearCapShape::InvalidUtf8},
        {"deep", Bench::NearCapShape::DeepNesting},
        {"deep-invalid-utf8", Bench::NearCapShape::DeepInvalidUtf8},
    };
    const auto shape = argc == 3 ? shapes.find(argv[1]) : shapes.end();
    if (shape == shapes.end()) {
        std::cerr << "usage: near_cap_ibt ascii|high-bytes|invalid-utf8|deep|deep-invalid-utf8 OUT.ibt\n";
        return 2;
    }
    TestSupport::IbtImageBuilder b;
    b.AddVariable({.Name = "SessionTime", .Type = irsdk_VarType::irsdk_double, .Unit = "s"})
        .AddVariable({.Name = "Speed", .Type = irsdk_VarType::irsdk_float, .Unit = "m/s"})
        .SessionText(Bench::MakeNearCapSessionBytes(shape->second));
    b.AddRecords(600, [](TestSupport::RecordWriter& w, int i) {
        w.Set("SessionTime", i / 60.0).Set("Speed", 1.5f * static_cast<float>(i));
    });
    b.WriteFile(argv[2]);
    return 0;
}
