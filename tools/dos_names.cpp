/*
 * Turns file names into DOS 8.3 names, one folder's worth per call, no two alike. A first pass
 * over the inputs settles table names and names that already have an 8.3 form, both checked by
 * dos_name_83 and claimed in a map from stored name to input. Inputs left over that may be
 * shortened wait for a second pass, which numbers a cut-down name until a claim succeeds. Refusals
 * gather in errors while the loop goes on, and the marks of used table rows feed
 * report_unused_names.
 */
#include "tools/dos_names.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>

#include "payload/entry_name.h"
#include "platform/cp437.h"
#include "tools/cp437_text.h"

namespace {

// The bytes of the character that begins at i: a whole UTF-8 sequence, or one byte.
std::string character_at(const std::string& text, std::size_t i) {
    std::uint32_t code_point = 0;
    // A byte that begins no valid sequence counts as a character of its own, so callers stepping
    // by the result's size always move forward.
    const int used = utf8_decode(text.data() + i, text.size() - i, &code_point);
    return text.substr(i, used > 0 ? std::size_t(used) : 1);
}

// A part of a long name in the characters of short names: upper-cased, spaces and dots
// dropped, every other character DOS refuses (a whole UTF-8 character at a time) as '_'.
std::string short_part(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const std::string c = character_at(text, i);
        i += c.size();
        if (c == " " || c == ".") continue;
        const char upper = ascii_upper(c)[0];
        // A multi-byte character gives a single '_', so the result is plain ASCII and can later be
        // cut at any byte: "é+b" becomes "__B".
        out += c.size() == 1 && valid_83_char(upper) ? upper : '_';
    }
    return out;
}

// Both parts come from short_part, so neither holds a dot.
struct ShortBasis {
    std::string stem, ext;
};

ShortBasis short_basis(const std::string& source) {
    const std::size_t dot = source.rfind('.');
    ShortBasis b;
    // A leading dot starts no extension: ".profile" gives the stem PROFILE. Otherwise the last dot
    // divides, so "archive.tar.gz" gives ARCHIVETAR and GZ.
    if (dot == std::string::npos || dot == 0) {
        b.stem = short_part(source);
    } else {
        b.stem = short_part(source.substr(0, dot));
        b.ext = short_part(source.substr(dot + 1)).substr(0, 3);
    }
    // A name of nothing but spaces and dots leaves no stem, and DOS needs one.
    if (b.stem.empty()) b.stem = "FILE";
    return b;
}

// The stem gives way to the tail as the number grows: ARCHIVETAR and GZ make ARCHIV~1.GZ for 1 and
// ARCHI~10.GZ for 10.
std::string numbered(const ShortBasis& b, unsigned n) {
    const std::string tail = "~" + std::to_string(n);
    const std::string stem = b.stem.substr(0, 8 - tail.size()) + tail;
    return b.ext.empty() ? stem : stem + "." + b.ext;
}

// How a message names the other of two inputs: without the archive both share.
std::string other_label(const std::string& label, const std::string& other) {
    // The two extra characters are the ": ", so the comparison covers the archive's name and the
    // result starts at "member".
    const std::size_t member = label.find(": member ");
    if (member == std::string::npos || other.compare(0, member + 2, label, 0, member + 2) != 0)
        return other;
    return other.substr(member + 2);
}

// The first row with this key wins and only that row is marked, so a later row with the same key
// stays unused. The pointer returned points into the table; null means the table has no such key.
const std::string* table_name(const NameTable& table, const std::string& source,
                              std::vector<bool>& used) {
    for (std::size_t i = 0; i < table.names.size(); ++i) {
        if (table.names[i].first != source) continue;
        used[i] = true;
        return &table.names[i].second;
    }
    return nullptr;
}

} // namespace

bool valid_83_char(char c) {
    if (c >= 'A' && c <= 'Z') return true;
    if (c >= '0' && c <= '9') return true;
    // strchr also finds the terminating zero, so a zero byte has to be ruled out first.
    return c != 0 && std::strchr("!#$%&'()-@^_`{}~", c) != nullptr;
}

bool dos_name_83(const std::string& path, std::string& name, std::string& error) {
    const std::string file_name = std::filesystem::path(path).filename().string();
    const std::string shown = "'" + shown_host_text(file_name) + "'";
    // In code page 437, the names' page on DOS: its letters (É, ü) are name characters there,
    // upper-cased as DOS does when it stores a name, so é.txt is stored as É.TXT.
    std::string upper, not_in_page;
    if (!utf8_to_cp437_string(file_name, upper, not_in_page)) {
        // The conversion failed as a whole; trying one character at a time finds the first culprit
        // for the message.
        for (std::size_t i = 0; i < file_name.size();) {
            const std::string c = character_at(file_name, i);
            i += c.size();
            std::string byte;
            if (utf8_to_cp437_string(c, byte, not_in_page)) continue;
            error = shown + " has a character DOS names cannot hold: '" + shown_host_text(c) + "'";
            return false;
        }
    }
    // Capitals come before the checks below, since valid_83_char takes no small letters.
    for (char& c : upper) c = char(entry_name_capital(std::uint8_t(c)));
    const std::size_t dot = upper.find('.');
    const std::string stem = upper.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : upper.substr(dot + 1);
    if (stem.empty()) {
        error = shown + " has no name before its extension, which DOS needs";
        return false;
    }
    // The split is at the first dot, so a second one lands in ext: "a.b.c" has the short enough
    // ext "B.C" and is refused for its dot. "README." is refused for its empty ext.
    if (stem.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos ||
        (dot != std::string::npos && ext.empty())) {
        error = shown + " is not a DOS 8.3 name (at most 8 characters, a dot, 3 more)";
        return false;
    }
    for (std::size_t i = 0; i < upper.size(); ++i) {
        // valid_83_char knows ASCII only; code page 437 bytes from 0x80 up are let through here.
        if (i == dot || valid_83_char(upper[i]) || std::uint8_t(upper[i]) >= 0x80) continue;
        error = shown + " has a character DOS names cannot hold: '" +
                shown_host_text(cp437_to_utf8(upper.substr(i, 1))) + "'";
        return false;
    }
    // The installer refuses to write such a name (DOS would open the device), so it never
    // goes into one.
    if (!entry_name_acceptable(upper.c_str())) {
        error = shown + " is the name of the DOS device " + stem +
                ", which DOS opens in place of a file";
        return false;
    }
    name = upper;
    return true;
}

bool assign_stored_names(const std::vector<NameInput>& inputs, const NameTable& table,
                         bool short_names, std::vector<std::string>& stored,
                         std::vector<std::string>& errors, std::vector<bool>* table_used) {
    // The caller's list may already hold lines from other folders, so success means that this call
    // added none.
    const std::size_t first_error = errors.size();
    stored.assign(inputs.size(), "");
    std::map<std::string, std::size_t> taken; // stored name -> the input that has it
    std::vector<bool> own;
    std::vector<bool>& used = table_used ? *table_used : own;
    // Marks made by earlier calls on a shared vector survive the resize; only new places start as
    // false.
    used.resize(table.names.size());
    std::vector<std::size_t> to_shorten;
    const std::string how =
        "; give --short-names to have one made, or name it in a [names] table of --config";
    // A failed claim leaves the earlier holder in place, so taken[name] then tells which input to
    // name in the message.
    auto claim = [&](std::size_t i, const std::string& name) {
        auto [at, fresh] = taken.emplace(name, i);
        if (fresh) {
            stored[i] = name;
            return true;
        }
        return false;
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const NameInput& in = inputs[i];
        std::string name, why;
        const std::string& key = in.key.empty() ? in.source : in.key;
        if (const std::string* given = table_name(table, key, used)) {
            // A path's folder must be the one its entry lies in, as stored.
            std::string value = *given;
            for (char& c : value)
                if (c == '\\') c = '/';
            const std::size_t slash = value.rfind('/');
            // With the folder DOCS, "docs\long.txt" passes and is cut to "long.txt" below. An
            // input without a folder takes no path at all.
            const bool in_its_folder =
                slash == std::string::npos
                    ? true
                    : !in.folder.empty() && ascii_upper(value.substr(0, slash)) == in.folder;
            if (slash != std::string::npos && in_its_folder) value = value.substr(slash + 1);
            // why stays empty when the folder is wrong, as dos_name_83 is not called then; the
            // message is chosen by that.
            if (!in_its_folder || !dos_name_83(value, name, why)) {
                errors.push_back(
                    shown_host_text(table.path) + ": [names] stores '" + shown_host_text(key) +
                    "' as " +
                    (why.empty()
                         ? "'" + shown_host_text(*given) +
                               (in.folder.empty() ? "', a path"
                                                  : "', a path outside its folder " + in.folder)
                         : why) +
                    "; give a DOS 8.3 name such as LONGFILE.TXT");
                continue;
            }
            // A clash over a table name is an error even where shortening is allowed: a name given
            // by hand is not replaced by a made one.
            if (!claim(i, name))
                errors.push_back(in.label + " and " +
                                 other_label(in.label, inputs[taken[name]].label) +
                                 " would both be stored as " + name +
                                 "; give each its own name in the [names] table");
            continue;
        }
        const bool shorten = short_names || in.shorten;
        if (!dos_name_83(in.source, name, why)) {
            if (shorten)
                to_shorten.push_back(i);
            else
                errors.push_back(in.label + ": " + why + how);
            continue;
        }
        if (claim(i, name)) continue;
        if (shorten)
            to_shorten.push_back(i);
        else
            errors.push_back(in.label + " and " + other_label(in.label, inputs[taken[name]].label) +
                             " would both be stored as " + name + how);
    }
    if (!table_used) report_unused_names(table, used, errors);
    // Runs only after every other input has claimed its name, so a file really called LONGFI~1.TXT
    // keeps it and "longfilename.txt" gets LONGFI~2.TXT, wherever they stand in the order.
    for (std::size_t i : to_shorten) {
        const ShortBasis basis = short_basis(inputs[i].source);
        for (unsigned n = 1; !claim(i, numbered(basis, n)); ++n) {}
    }
    return errors.size() == first_error;
}

void report_unused_names(const NameTable& table, const std::vector<bool>& used,
                         std::vector<std::string>& errors) {
    // used must have a place for each row of the table, as assign_stored_names leaves it.
    for (std::size_t t = 0; t < table.names.size(); ++t)
        if (!used[t])
            errors.push_back(shown_host_text(table.path) + ": [names] names '" +
                             shown_host_text(table.names[t].first) +
                             "', which is not one of the files (the key is a file's own name, "
                             "or its path below a folder given)");
}
