// The GBK <-> UTF-8 conversion on arbitrary bytes, in both directions: a
// conversion that succeeds gives back the very input when converted again,
// the lossy forms never fail and give text the other side accepts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "win/Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);

    std::string gbk, back, error;
    if (win::Utf8ToGbk(in, gbk, &error)) {
        FUZZ_CHECK(win::GbkToUtf8(gbk, back));
        FUZZ_CHECK(back == in);
    } else {
        FUZZ_CHECK(gbk.empty() && !error.empty());
    }

    std::string utf8;
    if (win::GbkToUtf8(in, utf8, &error)) {
        FUZZ_CHECK(win::Utf8ToGbk(utf8, back, &error));
        FUZZ_CHECK(back == in);
    } else {
        FUZZ_CHECK(utf8.empty() && !error.empty());
    }

    // Lossy forms: what they give converts strictly.
    FUZZ_CHECK(win::GbkToUtf8(win::ToGbk(in), back));
    FUZZ_CHECK(win::Utf8ToGbk(win::ToUtf8(in), back));

    const size_t chars = win::GbkCharCount(in);
    FUZZ_CHECK(chars <= in.size() && chars * 2 >= in.size());
    return 0;
}
