# libFuzzer targets (clang only, -DVC_BUILD_FUZZ=ON): each *_fuzz.cpp sits
# beside the code it feeds with outside input and is declared there with
# vc_fuzzer(). scripts/fuzz.sh builds them in their own tree and runs each
# over its seed corpus (testing/fuzz/<name>/).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "VC_BUILD_FUZZ needs clang (CC=clang-16 CXX=clang++-16)")
endif()

add_custom_target(fuzzers)
