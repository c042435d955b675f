// What goes into an installer: the input files, or the members of an LZH archive.
//
// Data model:
//   InputFile  one entry to be: where its bytes come from (a path, or an archive member held
//              in memory), the name messages give it, its stored 8.3 name, size, DOS stamp and
//              mode, and once compressed its -lh5- stream and CRC-16. An entry of a folder
//              given (DIR: its contents are the tree) has its place too: whether it is a folder,
//              its depth below DIR, the index of its folder's entry, its path below DIR (the
//              key [names] finds it by) and, once named, the long name it keeps where its own
//              name is not its 8.3 name. Entries come in pre-order, each folder's sorted by
//              name bytes, so that a build is reproducible.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/build.h"

constexpr std::size_t no_parent_entry = SIZE_MAX;

struct InputFile {
    std::string path;   // empty for an archive member
    std::string label;  // how messages name it: the path as UTF-8, or the archive member
    std::string source; // its own name (UTF-8), which the stored name is made from
    std::string name;   // stored 8.3 name
    std::uint64_t size = 0;
    std::uint16_t time = 0, date = 0;
    std::uint16_t mode = 0; // the entry's mode field: entry_mode_present | rwxrwxrwx, or 0
    std::vector<std::uint8_t> stored; // a stored archive member's bytes, coded from memory
    bool taken_over = false;          // the stream came from an archive as it is: nothing to code
    std::vector<std::uint8_t> stream; // the -lh5- stream, once compressed
    std::uint64_t stream_bytes = 0;   // its size, kept once it is written and freed
    std::uint16_t crc = 0;
    std::string error; // a read failure while compressing
    bool folder = false;
    std::uint8_t depth = 0;
    std::size_t parent = no_parent_entry;
    std::string key;       // the path below DIR ('/'-joined); the own name for a file given
    std::string long_name; // empty: none, the stored name is its name everywhere
    bool in_tree = false;  // lies in a folder given: an 8.3 name is made where it has none
};

// Every input is looked at before anything is refused, so that one run names every file that
// needs attention; errors gathers one line for each. A folder given stands for its contents,
// as a tree: a link, a device, a name no installer can hold, a path over the payload's limits
// (payload/entry_path.h) is refused, each one.
void gather_inputs(const BuildOptions& o, std::vector<InputFile>& files,
                   std::vector<std::string>& errors);

// The members of the archive at path as the tree: a folder for each directory member and each
// folder a path names, in pre-order, each folder's entries in the order the archive first names
// them; false with error at the first member that cannot go into an installer (a method other
// than -lh5- or -lh0-, damage, an absolute path, '..', a file where a folder goes, a name or
// path over the payload's limits).
bool gather_archive(const std::string& path, std::vector<InputFile>& files, std::string& error);
