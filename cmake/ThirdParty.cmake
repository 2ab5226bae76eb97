# SPDX-License-Identifier: GPL-3.0-or-later
# libsodium and SQLite for the Windows build, compiled from Debian 12's source packages kept in third_party/
# (see its README), the same versions with the same patches as the libraries the Linux build links. Each .dsc is
# checked against the SHA-256 pinned here and each archive against the SHA-256 its .dsc lists, before anything is
# unpacked; Debian's patches are applied as dpkg-source applies them. Nothing is fetched. Makes the targets
# qm_sodium and qm_sqlite.
enable_language(C)
set(QM_THIRD_PARTY ${PROJECT_SOURCE_DIR}/third_party)
set(QM_THIRD_PARTY_BUILD ${CMAKE_BINARY_DIR}/third_party)
# Programs of the machine that builds, not of the target (the toolchain file looks for programs there).
find_program(QM_PATCH patch REQUIRED)

function(qm_check_sha256 file expected)
    file(SHA256 ${file} actual)
    if(NOT actual STREQUAL expected)
        message(FATAL_ERROR "${file} is not the pinned file: its SHA-256 is ${actual}, not ${expected}")
    endif()
endfunction()

# qm_debian_source(<prefix> <dsc file name in third_party/> <the .dsc's SHA-256>)
# Checks the .dsc and its archives, unpacks the orig tarball with Debian's tarball over it into the build folder,
# applies debian/patches/series, and sets <prefix>_DIR to the patched tree and <prefix>_UPSTREAM_VERSION. The tree
# is made once per .dsc (a stamp holds the .dsc's SHA-256) and anew when it changes or was left half made.
function(qm_debian_source prefix dsc_name dsc_sha256)
    set(dsc ${QM_THIRD_PARTY}/${dsc_name})
    qm_check_sha256(${dsc} ${dsc_sha256})
    file(READ ${dsc} text)
    if(NOT text MATCHES "\nFormat: 3\\.0 \\(quilt\\)\n")
        message(FATAL_ERROR "${dsc_name}: not a source package of format 3.0 (quilt)")
    endif()
    # [epoch:]upstream-revision: the upstream version is all between them (it may hold hyphens itself).
    if(NOT text MATCHES "\nVersion: ([0-9]+:)?([0-9][^\n]*)-[^\n-]+\n")
        message(FATAL_ERROR "${dsc_name}: no Debian revision in its Version")
    endif()
    set(upstream_version ${CMAKE_MATCH_2})
    if(NOT text MATCHES "\nChecksums-Sha256:\n(( [^\n]+\n)+)")
        message(FATAL_ERROR "${dsc_name}: no Checksums-Sha256")
    endif()
    string(REGEX MATCHALL " [0-9a-f]+ [0-9]+ [^ \n]+" entries "${CMAKE_MATCH_1}")
    set(orig "")
    set(debian "")
    foreach(entry IN LISTS entries)
        string(REGEX MATCH " ([0-9a-f]+) ([0-9]+) (.+)" _ "${entry}")
        set(sha256 ${CMAKE_MATCH_1})
        set(size ${CMAKE_MATCH_2})
        set(name ${CMAKE_MATCH_3})
        if(name MATCHES "\\.orig\\.tar\\.[a-z0-9]+$")
            set(orig ${QM_THIRD_PARTY}/${name})
        elseif(name MATCHES "\\.debian\\.tar\\.[a-z0-9]+$")
            set(debian ${QM_THIRD_PARTY}/${name})
        elseif(NOT EXISTS ${QM_THIRD_PARTY}/${name})
            continue() # an orig component (sqlite3's documentation) or a signature: not built, not kept
        endif()
        if(NOT EXISTS ${QM_THIRD_PARTY}/${name})
            message(FATAL_ERROR "${dsc_name} names ${name}, which is not in third_party/")
        endif()
        file(SIZE ${QM_THIRD_PARTY}/${name} actual_size)
        if(NOT actual_size EQUAL size)
            message(FATAL_ERROR "third_party/${name} is ${actual_size} bytes; ${dsc_name} says ${size}")
        endif()
        qm_check_sha256(${QM_THIRD_PARTY}/${name} ${sha256})
    endforeach()
    if(NOT orig OR NOT debian)
        message(FATAL_ERROR "${dsc_name} names no orig tarball or no Debian tarball")
    endif()

    string(REGEX REPLACE "\\.dsc$" "" tree_name ${dsc_name})
    set(tree ${QM_THIRD_PARTY_BUILD}/${tree_name})
    set(stamp ${tree}.stamp)
    set(made "")
    if(EXISTS ${stamp})
        file(READ ${stamp} made)
    endif()
    if(NOT made STREQUAL dsc_sha256)
        message(STATUS "Unpacking ${dsc_name} with Debian's patches")
        file(REMOVE_RECURSE ${tree} ${tree}.unpacking ${stamp})
        # The orig tarball holds one folder (its name varies); dpkg-source puts its contents at the tree's top.
        file(ARCHIVE_EXTRACT INPUT ${orig} DESTINATION ${tree}.unpacking)
        file(GLOB top LIST_DIRECTORIES true ${tree}.unpacking/*)
        list(LENGTH top count)
        if(NOT count EQUAL 1 OR NOT IS_DIRECTORY "${top}")
            message(FATAL_ERROR "${orig} does not hold one folder")
        endif()
        file(RENAME ${top} ${tree})
        file(REMOVE_RECURSE ${tree}.unpacking)
        file(ARCHIVE_EXTRACT INPUT ${debian} DESTINATION ${tree})
        # The series: one patch a line, optionally with its -p level; '#' starts a comment.
        file(STRINGS ${tree}/debian/patches/series series)
        foreach(line IN LISTS series)
            string(REGEX REPLACE "#.*" "" line "${line}")
            string(STRIP "${line}" line)
            if(line STREQUAL "")
                continue()
            endif()
            separate_arguments(words UNIX_COMMAND "${line}")
            list(POP_FRONT words patch_file)
            # As dpkg-source applies a patch: no fuzz, not reversed, nothing kept of a failure.
            execute_process(
                COMMAND ${QM_PATCH} -s -t -F 0 -N -p1 -u -V never --no-backup-if-mismatch -r - ${words}
                    -i ${tree}/debian/patches/${patch_file}
                WORKING_DIRECTORY ${tree}
                RESULT_VARIABLE failed
                OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
            if(failed)
                message(FATAL_ERROR "${dsc_name}: debian/patches/${patch_file} does not apply:\n${out}")
            endif()
        endforeach()
        file(WRITE ${stamp} ${dsc_sha256})
    endif()
    set(${prefix}_DIR ${tree} PARENT_SCOPE)
    set(${prefix}_UPSTREAM_VERSION ${upstream_version} PARENT_SCOPE)
endfunction()

# ---- libsodium 1.0.18-1+deb12u1 ----
qm_debian_source(QM_SODIUM_SOURCE libsodium_1.0.18-1+deb12u1.dsc
    2c23c57b5a9385dab5a1916014c9b5f2cdd7dadeb8a35b28c1bfb603ce7095c4)
set(QM_SODIUM ${QM_SODIUM_SOURCE_DIR}/src/libsodium)
# What libsodium's configure writes into version.h for this release (configure.ac: 1.0.18 is library version
# 10.3, the full library rather than the minimal one).
set(VERSION ${QM_SODIUM_SOURCE_UPSTREAM_VERSION})
set(SODIUM_LIBRARY_VERSION_MAJOR 10)
set(SODIUM_LIBRARY_VERSION_MINOR 3)
set(SODIUM_LIBRARY_MINIMAL_DEF "")
configure_file(${QM_SODIUM}/include/sodium/version.h.in ${QM_SODIUM}/include/sodium/version.h @ONLY)
unset(VERSION)
file(GLOB_RECURSE QM_SODIUM_SOURCES ${QM_SODIUM}/*.c)
add_library(qm_sodium STATIC ${QM_SODIUM_SOURCES})
target_include_directories(qm_sodium
    PUBLIC ${QM_SODIUM}/include
    PRIVATE ${QM_SODIUM}/include/sodium)
# What libsodium's configure finds for x86_64-w64-mingw32 with this compiler (and the sources read): the vector
# implementations, chosen at run time by the processor; no amd64 assembly (it is written for the System V ABI).
target_compile_definitions(qm_sodium
    PUBLIC SODIUM_STATIC=1
    PRIVATE CONFIGURED=1 NATIVE_LITTLE_ENDIAN=1 HAVE_TI_MODE=1 HAVE_CPUID=1 HAVE_MMINTRIN_H=1 HAVE_EMMINTRIN_H=1
        HAVE_PMMINTRIN_H=1 HAVE_TMMINTRIN_H=1 HAVE_SMMINTRIN_H=1 HAVE_AVXINTRIN_H=1 HAVE_AVX2INTRIN_H=1
        HAVE_AVX512FINTRIN_H=1 HAVE_WMMINTRIN_H=1 HAVE_INTRIN_H=1 HAVE_RDRAND=1 HAVE_C_VARARRAYS=1 HAVE_ALLOCA=1
        HAVE_ATOMIC_OPS=1 HAVE_INLINE_ASM=1 HAVE_GETPID=1 HAVE_NANOSLEEP=1 HAVE_PTHREAD=1 TLS=_Thread_local)
target_compile_options(qm_sodium PRIVATE -O2 -w) # not our code: its warnings are not ours to mend
target_link_libraries(qm_sodium PRIVATE advapi32) # RtlGenRandom, the system's random bytes

# ---- SQLite 3.40.1-2+deb12u2 ----
# Debian's source is SQLite's own tree, not the amalgamation (sqlite3.c) that is compiled: that is made from it by
# upstream's recipe (main.mk's target sqlite3.c), with the host's cc for its generators (lemon, mkkeywordhash),
# tclsh for its scripts, and make; it takes a few seconds, once per .dsc, and its output is the same bytes on every
# run.
find_program(QM_HOST_MAKE NAMES make gmake REQUIRED)
find_program(QM_HOST_CC NAMES cc gcc REQUIRED)
find_program(QM_TCLSH NAMES tclsh tclsh8.6 REQUIRED) # the package tcl (scripts/setup installs it)
qm_debian_source(QM_SQLITE_SOURCE sqlite3_3.40.1-2+deb12u2.dsc
    ee3459ae9d00939741c7708fc1b8ce1bde12d8c3fb1dfa005bbbc8651d884e23)
set(QM_SQLITE ${QM_SQLITE_SOURCE_DIR}/amalgamation) # inside the tree: made anew with it
if(NOT EXISTS ${QM_SQLITE}.stamp)
    message(STATUS "Making SQLite's amalgamation")
    file(REMOVE_RECURSE ${QM_SQLITE})
    file(MAKE_DIRECTORY ${QM_SQLITE})
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL --unset=MFLAGS
            ${QM_HOST_MAKE} -f ${QM_SQLITE_SOURCE_DIR}/main.mk TOP=${QM_SQLITE_SOURCE_DIR}
            BCC=${QM_HOST_CC} TCC=${QM_HOST_CC} TCLSH_CMD=${QM_TCLSH} sqlite3.c
        WORKING_DIRECTORY ${QM_SQLITE}
        RESULT_VARIABLE failed
        OUTPUT_VARIABLE out
        ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "SQLite's amalgamation could not be made:\n${out}")
    endif()
    file(TOUCH ${QM_SQLITE}.stamp)
endif()
add_library(qm_sqlite STATIC ${QM_SQLITE}/sqlite3.c)
target_include_directories(qm_sqlite PUBLIC ${QM_SQLITE})
target_compile_definitions(qm_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_DQS=0 SQLITE_OMIT_LOAD_EXTENSION=1
    SQLITE_DEFAULT_FOREIGN_KEYS=0 SQLITE_ENABLE_FTS5=1)
target_compile_options(qm_sqlite PRIVATE -O2 -w)
