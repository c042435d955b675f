// Fuzz target: the TOML settings file of sfxkit build --config and sfxkit settings --config.
//
// The input is the TOML text. It is read with toml_read_settings and, through sfxkit settings,
// applied to a small installer (a stand-in stub holding the shipped settings block, one entry).
// Checks: reading either succeeds or gives a reason; the command returns a documented status
// and throws nothing; a copy it reports as written differs from the original only inside the
// settings block, and its block reads back with texts of at most 64 bytes and no zero byte.
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_files.h"
#include "payload/settings.h"
#include "tests/support/payload_builder.h"
#include "tools/inspect.h"
#include "tools/stub_settings.h"
#include "tools/toml_config.h"

namespace {

// A stub stand-in: "MZ", filler, the shipped block, filler; then one entry.
const Bytes& sample_installer() {
    static const Bytes installer = [] {
        Bytes stub = fake_stub(600);
        stub.insert(stub.begin() + 300, settings_block, settings_block + settings_block_bytes);
        Bytes data(100);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = std::uint8_t(i * 3);
        return make_installer(stub, {TestEntry("README.TXT", data)});
    }();
    return installer;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& dir = fuzz_files::fresh_dir();
    const std::string config = dir + "/settings.toml";
    fuzz_files::write(config, data, size);

    SettingsChoices choices;
    std::string error;
    if (!toml_read_settings(config, choices, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }

    const Bytes& original = sample_installer();
    const std::string installer = dir + "/setup.exe";
    fuzz_files::write(installer, original.data(), original.size());
    SettingsOptions options;
    options.installer = installer;
    options.output = dir + "/changed.exe";
    options.config = config;
    std::ostringstream out, err;
    const int status = run_settings(options, out, err);
    FUZZ_CHECK(status == exit_sound || status == exit_damaged);
    if (status != exit_sound) {
        FUZZ_CHECK(!err.str().empty());
        return 0;
    }
    const std::string changed = fuzz_files::read(options.output);
    FUZZ_CHECK(changed.size() == original.size());
    const std::size_t block_at = 300;
    for (std::size_t i = 0; i < original.size(); ++i)
        if (i < block_at || i >= block_at + settings_block_bytes)
            FUZZ_CHECK(std::uint8_t(changed[i]) == original[i]);
    const StubSettings read_back =
        stub_settings_read(reinterpret_cast<const std::uint8_t*>(changed.data()) + block_at);
    for (const std::string& text : read_back.texts) {
        FUZZ_CHECK(text.size() <= std::size_t(settings_text_max));
        FUZZ_CHECK(text.find('\0') == std::string::npos);
    }
    return 0;
}
