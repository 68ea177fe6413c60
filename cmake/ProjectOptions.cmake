# One interface target carries the language standard, the warnings and the strict Qt defines;
# every target of the project links it.
add_library(tovrin_options INTERFACE)
target_compile_features(tovrin_options INTERFACE cxx_std_20)
set(CMAKE_CXX_EXTENSIONS OFF)
target_compile_options(tovrin_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                                 -Wnon-virtual-dtor -Wold-style-cast
                                                 # GCC 12 warns on designated initializers that
                                                 # leave members at their defaults.
                                                 -Wno-missing-field-initializers
                                                 # GCC 12 false positive on string concatenation
                                                 # (GCC bug 105329).
                                                 $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
target_compile_definitions(tovrin_options INTERFACE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_CAST_FROM_BYTEARRAY
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
    QT_NO_KEYWORDS
    QT_NO_FOREACH
    QT_USE_QSTRINGBUILDER)

if(TOVRIN_SANITIZE)
    set(_san -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    # The checked build keeps assertions on whatever the build type.
    target_compile_options(tovrin_options INTERFACE ${_san} -UNDEBUG)
    target_link_options(tovrin_options INTERFACE ${_san})
endif()

if(TOVRIN_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TOVRIN_FUZZ needs clang (libFuzzer): tools/fuzz.sh configures it")
    endif()
    set(_fuzz -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
              -fno-omit-frame-pointer)
    target_compile_options(tovrin_options INTERFACE ${_fuzz} -UNDEBUG)
    target_link_options(tovrin_options INTERFACE -fsanitize=address,undefined)
endif()
