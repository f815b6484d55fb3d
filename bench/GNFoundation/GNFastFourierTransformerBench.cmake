# The transformer next to FFTW called directly. Guarded so that it also works
# where the bench folder already makes a target of every *Bench.cpp.
set(GN_FFT_BENCH_SOURCE ${CMAKE_CURRENT_LIST_DIR}/GNFastFourierTransformerBench.cpp)
if(NOT TARGET GNFastFourierTransformerBench)
    add_executable(GNFastFourierTransformerBench ${GN_FFT_BENCH_SOURCE})
    target_link_libraries(GNFastFourierTransformerBench PRIVATE GNFoundation benchmark::benchmark)
endif()
if(NOT TARGET PkgConfig::FFTW3F)
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
endif()
target_link_libraries(GNFastFourierTransformerBench PRIVATE PkgConfig::FFTW3F)
