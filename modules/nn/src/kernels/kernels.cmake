# Convolution-family compute kernels, compiled into ql_nn.  Included from
# modules/nn/CMakeLists.txt after ql_nn is defined.  AVX2 code carries
# per-function target attributes and is chosen at run time, so no file here
# needs special compile flags.
set(QL_NN_KERNELS_DIR "${CMAKE_CURRENT_LIST_DIR}")
target_sources(ql_nn PRIVATE
  "${QL_NN_KERNELS_DIR}/scratch.cpp"
  "${QL_NN_KERNELS_DIR}/convolution.cpp"
  "${QL_NN_KERNELS_DIR}/conv_gemm.cpp"
  "${QL_NN_KERNELS_DIR}/gemm_avx2.cpp"
  "${QL_NN_KERNELS_DIR}/gemm_avx512.cpp"
  "${QL_NN_KERNELS_DIR}/conv_depthwise.cpp"
  "${QL_NN_KERNELS_DIR}/conv_dw3x3_avx2.cpp"
  "${QL_NN_KERNELS_DIR}/conv_dw_generic_avx2.cpp"
  "${QL_NN_KERNELS_DIR}/conv_dw_any_avx512.cpp"
  "${QL_NN_KERNELS_DIR}/conv_dw_avx512.cpp"
  "${QL_NN_KERNELS_DIR}/conv3x3_direct.cpp"
  "${QL_NN_KERNELS_DIR}/conv3x3_direct_avx2.cpp"
  "${QL_NN_KERNELS_DIR}/conv3x3_direct_avx512.cpp"
  "${QL_NN_KERNELS_DIR}/conv3x3_winograd_avx2.cpp"
  "${QL_NN_KERNELS_DIR}/conv3x3_winograd_avx512.cpp"
  "${QL_NN_KERNELS_DIR}/deconvolution.cpp"
  "${QL_NN_KERNELS_DIR}/deconv_dw_avx512.cpp"
  "${QL_NN_KERNELS_DIR}/resize_avx512.cpp")
target_link_libraries(ql_nn PRIVATE PkgConfig::OPENBLAS)
