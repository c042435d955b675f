// Forced into every translation unit of the static stub build. The C++ library headers come
// from the system's g++, which was configured for glibc and asks for glibc's version macro;
// musl has none, so the answer is "older than any".
#pragma once
#define __GLIBC_PREREQ(major, minor) 0
