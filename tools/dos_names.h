// The DOS 8.3 names that the files of an installer are stored under.
//
// Data model:
//   NameTable    the [names] table of a settings file: pairs of a file's own name (UTF-8, as
//                on disk or in the archive) and the 8.3 name to store it under, in file order,
//                with the path of the file that holds them (for messages).
//   NameInput    one file or folder to name: its own name (its last path component, UTF-8),
//                how messages call it (its path, or "ARCHIVE: member N (NAME)"), the key the
//                table has it by (its path below the folder given, '/'-joined; empty: its own
//                name) and, in a tree, the stored path of its folder ('/'-joined 8.3 names),
//                which a table value that is a path must begin with. The inputs of one call
//                are the entries of one folder: their names are made apart from other
//                folders'.
//   The result   one stored name per input, in the order given, no two alike:
//                - a name the table gives, if the table has the file;
//                - else the file's own name upper-cased, if it has an 8.3 form, is no DOS
//                  device's name (CON, NUL, LPT1...; the installer refuses those) and no
//                  earlier file took it;
//                - else, with short names on (or for an input that asks for it: the files of
//                  a folder given, whose names are their own and need no leave), STEM~N.EXT: the
//                  name's letters, digits and the characters DOS allows, upper-cased (spaces and
//                  inner dots dropped, any other character as '_'), the stem cut so that "~N" fits
//                  in eight, the extension the first three of the part after the last dot, and N
//                  the smallest number (from 1) that no file has. Names that stand as they are and
//                  table names are placed first, so a generated name never takes one of them;
//                - else the file is refused, and the message says how to name it.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct NameTable {
    std::string path; // the settings file; empty when there is no table
    std::vector<std::pair<std::string, std::string>> names;
};

struct NameInput {
    std::string source;
    std::string label;
    std::string key = {};
    std::string folder = {};
    bool shorten = false; // made a short name as with short names on, whatever the call says
};

// Stored names for inputs as above. Every refusal gets one line in errors (without a prefix):
// all of them, so that one run names every file to fix. Returns errors.empty().
// With table_used, the calls of one build's folders share it: each marks the table's names it
// used there, and the caller reports the ones never used (report_unused_names) at the end.
bool assign_stored_names(const std::vector<NameInput>& inputs, const NameTable& table,
                         bool short_names, std::vector<std::string>& stored,
                         std::vector<std::string>& errors, std::vector<bool>* table_used = nullptr);
void report_unused_names(const NameTable& table, const std::vector<bool>& used,
                         std::vector<std::string>& errors);

// The stored name of a path's last component when it is a DOS 8.3 name already: upper-cased.
// Fails with a reason (naming the file and its first character DOS refuses) for names without
// that form.
bool dos_name_83(const std::string& path, std::string& name, std::string& error);

// A character DOS names may hold (after upper-casing): A-Z, 0-9 and !#$%&'()-@^_`{}~.
bool valid_83_char(char c);
