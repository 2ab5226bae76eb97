# SPDX-License-Identifier: GPL-3.0-or-later
# libsodium and SQLite for the Windows build, compiled from the releases kept in third_party/ (see its
# README): each file is checked against its SHA-256 before it is unpacked. Makes the targets qm_sodium and
# qm_sqlite.
enable_language(C)
set(QM_THIRD_PARTY ${PROJECT_SOURCE_DIR}/third_party)
set(QM_THIRD_PARTY_BUILD ${CMAKE_BINARY_DIR}/third_party)

function(qm_check_sha256 file expected)
    file(SHA256 ${file} actual)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "${file} is not the pinned release: its SHA-256 is ${actual}, not ${expected}")
    endif()
endfunction()

# ---- libsodium 1.0.16 ----
set(QM_SODIUM_ARCHIVE ${QM_THIRD_PARTY}/sodium-3.0.2.tgz)
qm_check_sha256(${QM_SODIUM_ARCHIVE} 4789b3ba0358e1be8d5ce7c183f2094aaf2caeb8b7120bbb08f589fe9a120937)
set(QM_SODIUM ${QM_THIRD_PARTY_BUILD}/package/deps/libsodium/src/libsodium)
if(NOT EXISTS ${QM_SODIUM}/sodium/core.c)
    file(ARCHIVE_EXTRACT INPUT ${QM_SODIUM_ARCHIVE} DESTINATION ${QM_THIRD_PARTY_BUILD}
        PATTERNS package/deps/libsodium/src/libsodium package/deps/libsodium/LICENSE)
endif()
# What libsodium's configure writes into version.h for this release.
set(VERSION 1.0.16)
set(SODIUM_LIBRARY_VERSION_MAJOR 10)
set(SODIUM_LIBRARY_VERSION_MINOR 1)
set(SODIUM_LIBRARY_MINIMAL_DEF "")
configure_file(${QM_SODIUM}/include/sodium/version.h.in ${QM_SODIUM}/include/sodium/version.h @ONLY)
unset(VERSION)
file(GLOB_RECURSE QM_SODIUM_SOURCES ${QM_SODIUM}/*.c)
add_library(qm_sodium STATIC ${QM_SODIUM_SOURCES})
target_include_directories(qm_sodium
    PUBLIC ${QM_SODIUM}/include
    PRIVATE ${QM_SODIUM}/include/sodium)
# What configure finds for gcc on x86-64: the vector implementations, chosen at run time by the processor.
target_compile_definitions(qm_sodium
    PUBLIC SODIUM_STATIC=1
    PRIVATE CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1 HAVE_TI_MODE=1 HAVE_CPUID=1 HAVE_MMINTRIN_H=1 HAVE_EMMINTRIN_H=1
        HAVE_PMMINTRIN_H=1 HAVE_TMMINTRIN_H=1 HAVE_SMMINTRIN_H=1 HAVE_AVXINTRIN_H=1 HAVE_AVX2INTRIN_H=1
        HAVE_AVX512FINTRIN_H=1 HAVE_WMMINTRIN_H=1)
target_compile_options(qm_sodium PRIVATE -O2 -w) # not our code: its warnings are not ours to mend
target_link_libraries(qm_sodium PRIVATE advapi32) # RtlGenRandom, the system's random bytes

# ---- SQLite 3.54.1 ----
set(QM_SQLITE_ARCHIVE ${QM_THIRD_PARTY}/sqlite-3.54.1.tar.xz)
qm_check_sha256(${QM_SQLITE_ARCHIVE} c8156deae4956255cdada1bc6a1136e2240d0ceb5e40a68428f37aee43ff2eeb)
set(QM_SQLITE ${QM_THIRD_PARTY_BUILD}/sqlite3)
if(NOT EXISTS ${QM_SQLITE}/sqlite3.c)
    file(ARCHIVE_EXTRACT INPUT ${QM_SQLITE_ARCHIVE} DESTINATION ${QM_THIRD_PARTY_BUILD})
endif()
qm_check_sha256(${QM_SQLITE}/sqlite3.c 75a4760a7b9727a4c4c877aec92eacf39e52a8f2921ce00bd33be6d3a8e8e254)
qm_check_sha256(${QM_SQLITE}/sqlite3.h d6c84557261893439b341d2e6c35187ae3ea24fbfd843ad94616f72d89242b8c)
add_library(qm_sqlite STATIC ${QM_SQLITE}/sqlite3.c)
target_include_directories(qm_sqlite PUBLIC ${QM_SQLITE})
target_compile_definitions(qm_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION=1
    SQLITE_DEFAULT_FOREIGN_KEYS=0)
target_compile_options(qm_sqlite PRIVATE -O2 -w)
