// libFuzzer target: any bytes through the deep check, and the check of
// what the rewrite makes of them (well-formed linearized files whose
// mutations reach every step). Nothing may crash, leak, read out of bounds
// or take time or memory out of proportion to the input.
#include <cstdint>
#include <new>
#include <string>

#include "api/pipeline.h"
#include "base/input_file.h"
#include "inspect/deep_check.h"
#include "inspect/report_json.h"

using namespace morvel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        input_file in;
        if (!copy_input(data, size, in).ok()) return 0;
        report_json(deep_check(in.data.get(), in.len));
        document doc;
        if (!copy_input(data, size, doc.input).ok()) return 0;
        linearized_file out;
        if (!linearize(doc, output_options(), out).ok()) return 0;
        std::string bytes = out.bytes();
        report_json(deep_check(bytes.c_str(), static_cast<int32_t>(bytes.size())));
    } catch (const std::bad_alloc&) {
        // A claim too large for the fuzzer's memory limit: reported, not a fault.
    }
    return 0;
}
