// One DOSBox-X session (the emulator as WebAssembly under Node, tests/dos/dosboxx/run.js): a
// machine, the files and FAT images put into its file system, an autoexec, and what the session
// left behind. DOSBox-X runs DOS's own FAT code on real images, where DOSBox 0.74's mounted
// directories fake the file dates and the free space.
//
// The session directory holds in/ (what goes in: directories to mount, images to imgmount),
// out/ (the same file system afterwards, images included, for mtools to read), dosbox.conf and
// console.txt (DOSBox-X's own console text, the shell's and the programs' output on it).
#pragma once

#include <string>

struct DosboxXSession {
    std::string machine = "svga_s3"; // "hercules" for the monochrome adapter
    std::string cputype = "auto";    // "8086", "286", "386", ...
    std::string autoexec;            // lines of DOS commands, CR LF or LF
    int timeout_seconds = 60;
};

struct DosboxXOutcome {
    bool finished = false; // the autoexec ran to its end in time
    std::string console;
};

// Why DOSBox-X sessions cannot run here ("" when they can): node, the npm package or mtools
// missing.
std::string dosbox_x_missing();

// Runs the session in dir, whose in/ the caller has filled.
DosboxXOutcome run_in_dosbox_x(const DosboxXSession& session, const std::string& dir);

// A hard disk image of `megabytes` with one FAT partition (an MBR, the partition from sector 63,
// geometry 16 heads x 63 sectors), made by mkfs.fat with the extra options (such as "-F 16 -s
// 64"). The imgmount options that match it, and mtools' image name, are below.
bool make_hard_disk_image(const std::string& path, int megabytes, const std::string& options);
std::string hard_disk_imgmount_options(int megabytes);
std::string mtools_image(const std::string& path, bool hard_disk);
