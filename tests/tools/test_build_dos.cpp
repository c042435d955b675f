// sfxkit on DOS and Windows installers: build --dos finds SFXSTUB.EXE, and build --windows
// SFXSTUB.W32, as build finds sfxstub, and every command that reads an installer (list, verify,
// extract, settings, lzh, preview, build --from-lzh) treats either as it treats a Linux one with
// the same payload. Runs the real sfxkit and the real stubs of this build; each case is skipped
// where its stub is not built.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/tools/build_fixtures.h"

namespace {

const std::string build_dir = SFX_BUILD_DIR;
const std::string sfxkit = build_dir + "/sfxkit";
const std::string linux_stub = build_dir + "/sfxstub";

CommandRun run(const std::string& program, const std::string& args) {
    return run_shell("'" + program + "' " + args + " 2>&1");
}

std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// The output with every mention of a path replaced, so two installers' reports compare.
std::string without(std::string text, const std::string& path) {
    for (std::size_t at; (at = text.find(path)) != std::string::npos;)
        text.replace(at, path.size(), "INSTALLER");
    return text;
}

// The stubs of other systems and the option that picks each.
struct OtherStub {
    const char* option;
    const char* name;
};
const OtherStub other_stubs[] = {{"--dos", "SFXSTUB.EXE"}, {"--windows", "SFXSTUB.W32"}};
void PrintTo(const OtherStub& stub, std::ostream* out) {
    *out << stub.option;
}

class DosBuildTest : public ::testing::TestWithParam<OtherStub> {
  protected:
    void SetUp() override {
        option = GetParam().option;
        dos_stub = build_dir + "/" + GetParam().name;
        if (!host_file_exists(sfxkit) || !host_file_exists(dos_stub))
            GTEST_SKIP() << "sfxkit or " << GetParam().name << " is not built here";
        write_input(dir / "in/A.TXT", Bytes{'a', 'l', 'p', 'h', 'a', 13, 10});
        write_input(dir / "in/B.DAT", noise_bytes(20000, 7));
        write_input(dir / "in/EMPTY", Bytes());
        // One title and destination for all: without them, each installer's would be made from
        // its own name.
        inputs = "--title-text ' Same ' --destination 'C:\\SAME' " + quoted(dir / "in/A.TXT") +
                 " " + quoted(dir / "in/B.DAT") + " " + quoted(dir / "in/EMPTY");
    }
    TempDir dir;
    std::string inputs;
    std::string option;   // --dos or --windows
    std::string dos_stub; // the stub it picks
};

TEST_P(DosBuildTest, DosInstallerReadsBackLikeTheLinuxOne) {
    const std::string dos = dir / "SETUP.EXE", lin = dir / "setup";
    ASSERT_EQ(run(sfxkit, "build -q " + option + " -o " + quoted(dos) + " " + inputs).status, 0);
    ASSERT_EQ(
        run(sfxkit, "build -q --stub " + quoted(linux_stub) + " -o " + quoted(lin) + " " + inputs)
            .status,
        0);
    // The DOS stub itself, up to its settings block, then the same payload as the Linux one.
    const Bytes stub = read_file_bytes(dos_stub), dos_bytes = read_file_bytes(dos),
                lin_bytes = read_file_bytes(lin);
    ASSERT_GT(dos_bytes.size(), stub.size());
    EXPECT_EQ(dos_bytes[0], 'M');
    EXPECT_EQ(dos_bytes[1], 'Z');
    const std::size_t payload = dos_bytes.size() - stub.size();
    EXPECT_EQ(payload, lin_bytes.size() - read_file_bytes(linux_stub).size());
    EXPECT_TRUE(std::equal(dos_bytes.end() - std::ptrdiff_t(payload), dos_bytes.end(),
                           lin_bytes.end() - std::ptrdiff_t(payload)));

    struct Case {
        const char* what;
        std::string args; // INSTALLER and OUT stand for the installer and a per-installer path
    };
    const Case cases[] = {
        {"list", "list INSTALLER"},
        {"verify", "verify INSTALLER"},
        {"settings", "settings INSTALLER"},
        {"extract", "extract -d OUT INSTALLER"},
        {"lzh", "lzh INSTALLER OUT.lzh"},
        {"preview of the main screen", "preview --main INSTALLER"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommandRun got[2];
        for (int i = 0; i < 2; ++i) {
            const std::string installer = i == 0 ? dos : lin;
            std::string args = c.args;
            args.replace(args.find("INSTALLER"), 9, quoted(installer));
            if (args.find("OUT") != std::string::npos)
                args.replace(args.find("OUT"), 3, quoted(installer + ".out"));
            got[i] = run(sfxkit, args);
            got[i].output = without(without(got[i].output, installer + ".out"), installer);
        }
        EXPECT_EQ(got[0].status, 0) << got[0].output;
        EXPECT_EQ(got[0].status, got[1].status);
        EXPECT_EQ(got[0].output, got[1].output);
    }
    for (const char* name : {"A.TXT", "B.DAT", "EMPTY"})
        EXPECT_EQ(read_file_bytes(dos + ".out/" + name), read_file_bytes(dir / "in/" + name))
            << name;
    EXPECT_EQ(read_file_bytes(dos + ".out.lzh"), read_file_bytes(lin + ".out.lzh"));

    // An archive made from a DOS installer becomes the same DOS installer again.
    const std::string again = dir / "AGAIN.EXE";
    ASSERT_EQ(run(sfxkit, "build -q " + option +
                              " --title-text ' Same ' --destination 'C:\\SAME' --from-lzh " +
                              quoted(dos + ".out.lzh") + " -o " + quoted(again))
                  .status,
              0);
    EXPECT_EQ(read_file_bytes(again), dos_bytes);

    // settings -o rewrites the block inside the MZ image and leaves the payload sound.
    const std::string changed = dir / "CHANGED.EXE";
    CommandRun set =
        run(sfxkit, "settings -o " + quoted(changed) + " --destination 'D:\\GAMES' " + quoted(dos));
    ASSERT_EQ(set.status, 0) << set.output;
    EXPECT_NE(run(sfxkit, "settings " + quoted(changed)).output.find("\"D:\\GAMES\""),
              std::string::npos);
    EXPECT_EQ(run(sfxkit, "verify " + quoted(changed)).status, 0);
}

TEST_P(DosBuildTest, DosStubIsFoundWhereTheLinuxStubIsFound) {
    // A copy of sfxkit in a bin/ of its own, with or without the DOS stub in its prefix.
    const std::string bin = dir / "prefix/bin", libexec = dir / "prefix/libexec/sfxkit";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(libexec);
    std::filesystem::copy_file(sfxkit, bin + "/sfxkit");
    const std::string copy = bin + "/sfxkit", out = quoted(dir / "OUT.EXE");

    CommandRun none = run(copy, "build -q " + option + " -o " + out + " " + inputs);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.output.find("no " + std::string(GetParam().name) + " found"), std::string::npos)
        << none.output;

    std::filesystem::copy_file(dos_stub, libexec + "/" + GetParam().name);
    CommandRun found = run(copy, "build -q " + option + " -o " + out + " " + inputs);
    EXPECT_EQ(found.status, 0) << found.output;
    const Bytes stub = read_file_bytes(dos_stub), made = read_file_bytes(dir / "OUT.EXE");
    ASSERT_GT(made.size(), 64u);
    EXPECT_TRUE(std::equal(stub.begin(), stub.begin() + 64, made.begin()));

    // The option names the stub, so a second one, or the other system's, is a usage error.
    for (const std::string& second :
         {"--stub " + ::quoted(dos_stub), std::string(option == "--dos" ? "--windows" : "--dos")}) {
        CommandRun both =
            run(copy, "build -q " + option + " " + second + " -o " + out + " " + inputs);
        EXPECT_EQ(both.status, 2) << second;
        EXPECT_NE(both.output.find(option), std::string::npos) << both.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Stubs, DosBuildTest, ::testing::ValuesIn(other_stubs),
                         [](const ::testing::TestParamInfo<OtherStub>& stub) {
                             return std::string(stub.param.option + 2);
                         });

} // namespace
