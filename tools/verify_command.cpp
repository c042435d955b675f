#include "tools/inspect.h"

#include <algorithm>
#include <atomic>
#include <iomanip>
#include <thread>

#include "payload/extract.h"
#include "tools/host_file.h"
#include "tools/installer_file.h"
#include "tools/report_format.h"

namespace {

struct Progress {
    std::ostream* err = nullptr; // nullptr: no bar
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    // Starts at -1 so that the first call draws the bar even at 0 percent.
    int shown = -1;
};

void progress_show(Progress* p, const std::string& name) {
    if (!p->err) return;
    // A total of 0 counts as 100 percent, which avoids a division by zero. With 50 of 200 bytes
    // done it is 25.
    int percent = p->total ? int(100 * p->done / p->total) : 100;
    // Chunks are far more frequent than whole percents, so the bar is redrawn just when the number
    // changes. A new entry's name therefore appears with the next change.
    if (percent == p->shown) return;
    p->shown = percent;
    *p->err << "\r" << progress_bar_text(p->done, p->total, 30) << " " << std::left << std::setw(12)
            << name << std::right << std::flush;
}

void progress_end(Progress* p) {
    if (p->err) *p->err << "\r" << std::string(60, ' ') << "\r" << std::flush;
}

// Carries the bar and the current name through the decoder's single void* context; both must
// outlive the decode call.
struct ProgressSink {
    Progress* progress;
    const std::string* name;
};

bool progress_chunk(void* context, const std::uint8_t*, std::uint32_t n) {
    auto* sink = static_cast<ProgressSink*>(context);
    sink->progress->done += n;
    progress_show(sink->progress, *sink->name);
    return true;
}

} // namespace

std::vector<EntryDecode> decode_entries(const InstallerFile& file) {
    const std::size_t count = file.entries.size();
    std::vector<EntryDecode> results(count);
    std::size_t threads = usable_cores();
    threads = std::min<std::size_t>({threads, count, 16});
    // Largest first: handed out in file order, a big entry near the end would leave one
    // thread decoding it while the others are idle.
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return file.entries[a].header.original_size > file.entries[b].header.original_size;
    });
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        Decoder decoder{};
        for (std::size_t k; (k = next.fetch_add(1)) < count;) {
            const std::size_t i = order[k];
            results[i] = decode_installer_entry(file, file.entries[i], &decoder, nullptr, nullptr);
        }
        release_decoder(&decoder);
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers) t.join();
    return results;
}

namespace {

int verify_body(const VerifyOptions& options, Report& report, std::ostream& out,
                std::ostream& err) {
    InstallerFile file = open_installer(options.installer);
    if (!report_layout(file, err)) return exit_damaged;
    Progress progress;
    progress.err = options.progress && !options.quiet && !options.json ? &err : nullptr;
    for (const InstallerEntry& entry : file.entries) progress.total += entry.header.original_size;
    std::vector<EntryDecode> results;
    if (progress.err) {
        // The bar names the entry under way, so its entries go one after the other.
        Decoder decoder{};
        for (const InstallerEntry& entry : file.entries) {
            std::string name = entry_name_utf8(entry);
            ProgressSink sink{&progress, &name};
            results.push_back(decode_installer_entry(file, entry, &decoder, progress_chunk, &sink));
        }
        release_decoder(&decoder);
        progress_end(&progress);
    } else {
        results = decode_entries(file);
    }
    report_same_files(file, err);
    std::size_t damaged = 0;
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const InstallerEntry& entry = file.entries[i];
        const EntryDecode& decoded = results[i];
        // The installer refuses such a name and reports the entry damaged, so verify does too.
        std::string refusal = entry_refusal(file, i);
        report.entries.push_back(
            report_entry(entry, decoded.sound && refusal.empty() ? "sound" : "damaged"));
        if (decoded.sound && refusal.empty()) continue;
        ++damaged;
        if (!refusal.empty())
            err << "sfxkit: " << entry_label(i, entry) << ": " << refusal
                << ", the installer would not write it\n";
        if (!decoded.sound)
            err << "sfxkit: " << entry_label(i, entry) << ": " << damage_text(entry, decoded)
                << "\n";
    }
    std::size_t count = file.entries.size();
    if (damaged == 0 && layout_sound(file)) {
        if (!options.quiet)
            out << file.path << ": " << count << (count == 1 ? " entry" : " entries")
                << ", all sound\n";
        return exit_sound;
    }
    if (!options.quiet)
        out << file.path << ": " << damaged << " of " << count << " entries damaged"
            << (layout_sound(file) ? "" : ", payload malformed") << "\n";
    return exit_damaged;
}

} // namespace

int run_verify(const VerifyOptions& options, std::ostream& out, std::ostream& err) {
    Report report{"verify", options.installer, {}, {}, ""};
    return run_reported(options.json, report, out, err, [&](std::ostream& o, std::ostream& e) {
        return verify_body(options, report, o, e);
    });
}
