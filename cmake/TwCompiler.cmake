# Compiler warnings, ccache and sanitizers for every target of the tree.

find_program(TW_CCACHE ccache)
if(TW_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER ${TW_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${TW_CCACHE})
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(TW_SANITIZE)
    string(REPLACE "," ";" _tw_sanitizers "${TW_SANITIZE}")
    foreach(_s IN LISTS _tw_sanitizers)
        add_compile_options(-fsanitize=${_s})
        add_link_options(-fsanitize=${_s})
    endforeach()
    add_compile_options(-fno-omit-frame-pointer -fno-sanitize-recover=undefined)
endif()

if(TW_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "TW_FUZZ needs clang (configure with CC=clang-14 CXX=clang++-14)")
    endif()
    # Every library is instrumented for coverage; only the fuzz targets link libFuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# The ASan test build keeps no released buffers in the pools, so that a use after release is reported;
# the fuzz build keeps them, so that inputs also run the reuse path.
if(TW_FUZZ OR TW_POOLS_CACHE_UNDER_ASAN)
    add_compile_definitions(TW_POOLS_CACHE_UNDER_ASAN)
endif()
