# Every outside library, found once. All come from Debian packages (scripts/install-deps.sh).
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTSLIB REQUIRED IMPORTED_TARGET htslib>=1.16)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
pkg_check_modules(LZ4 REQUIRED IMPORTED_TARGET liblz4)
pkg_check_modules(XXHASH REQUIRED IMPORTED_TARGET libxxhash)

find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(TBB REQUIRED)
find_package(Boost REQUIRED COMPONENTS stacktrace_backtrace)
find_package(Vulkan REQUIRED COMPONENTS glslangValidator)

# mimalloc replaces malloc for the whole process; it cannot run beside AddressSanitizer.
if(MELTOVA_SANITIZE OR MELTOVA_FUZZ)
    set(MELTOVA_USE_MIMALLOC OFF)
else()
    find_package(mimalloc REQUIRED)
    set(MELTOVA_USE_MIMALLOC ON)
endif()

if(MELTOVA_BUILD_TESTS)
    find_package(GTest REQUIRED)
    find_package(msgpack REQUIRED)
endif()
if(MELTOVA_BUILD_BENCHMARKS)
    find_package(benchmark REQUIRED)
endif()
