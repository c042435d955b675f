#include "tests/e2e/installer_pane.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "payload/settings.h"
#include "tests/support/test_support.h"

// clang-format off
const char installer_pane_script[] = R"sh(export LANG=C.UTF-8 TZ=Europe/Berlin
unset COLORTERM LC_ALL LC_CTYPE
[ -f env.sh ] && . ./env.sh
before=$(stty -g)
printf 'before-the-installer\n'
sh -c 'echo $$ > installer.pid; exec ./SETUP.EXE'
status=$?
if [ "$(stty -g)" = "$before" ]; then mode=same; else mode=changed; fi
echo "[exit $status, mode $mode]"
exec sleep 3600
)sh";
// clang-format on

Bytes built_stub_with(bool overwrite_silently, bool stop_on_damage) {
    Bytes stub = read_file_bytes(SFX_STUB_PATH);
    auto at =
        std::search(stub.begin(), stub.end(), settings_tag, settings_tag + settings_tag_bytes);
    EXPECT_NE(at, stub.end()) << "no settings block in the stub";
    if (at == stub.end()) return stub;
    std::size_t block = std::size_t(at - stub.begin());
    stub[block + settings_overwrite_at] = overwrite_silently ? 1 : 0;
    stub[block + settings_stop_at] = stop_on_damage ? 1 : 0;
    return stub;
}
