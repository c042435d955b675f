// The decoder's fuzz target (fuzz/decode_stream.cpp) replayed over its corpus as an ordinary
// test: every seed input must pass the target's checks, which abort the test program if not.
#include <gtest/gtest.h>

#include <dirent.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

#include "fuzz/decode_stream.cpp"

namespace {

class FuzzCorpus : public PlatformTest {};

TEST_F(FuzzCorpus, DecodeStreamSeedsPassTheTargetsChecks) {
    std::string dir = std::string(SFX_FIXTURES) + "/../../fuzz/corpus/decode_stream";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
    EXPECT_GE(names.size(), 5u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string bytes = read_host_file(dir + "/" + name);
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
}

} // namespace
