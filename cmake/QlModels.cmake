# Build-time helpers for model archives and embedded networks.
#
# ql_pack_archive(<archive file name> <ENTRY>=<FILE> ...)
#   Packs each FILE into a model container stored under ENTRY in the model
#   archive ${QL_MODELS_OUT_DIR}/<archive file name>, using the ql_pack_model
#   program.  Relative FILE paths are taken from ${QL_MODELS_SRC_DIR}.  The
#   target ql_models (part of the default build) depends on every archive;
#   an archive is packed again only when one of its files or the packer
#   changes; the global property QL_MODEL_ARCHIVES lists every archive (for
#   the install rules).  An archive with a missing file is skipped with a
#   warning, so a checkout without the shared networks still configures.
#     ql_pack_archive(posenet_k1.quillane.enc
#       params.ql=posenet.param model.ql=posenet.bin)
#
# ql_embed_files(<out var> <symbol>=<file> ...)
#   Builds networks into a library.  For each pair it generates, in the
#   calling folder's build tree (never in the source tree), a C++ source
#   that defines
#     const unsigned char <symbol>[];   // the file's bytes, then one zero byte
#     const uint32_t <symbol>_len;      // the file's size (zero not counted)
#   at global scope, and a header <symbol>.h declaring both.  <out var> is
#   set to the generated sources and <out var>_INCLUDE_DIR to the folder of
#   the headers.  Relative file paths are taken from ${QL_MODELS_SRC_DIR}; a
#   missing file stops the configuration.  Sources are regenerated only when
#   a file or the generator changes.  Example (in modules/analysis):
#     ql_embed_files(QL_ANALYSIS_EMBEDDED
#       mnet_25_opt_param=face_detector.param  mnet_25_opt_bin=face_detector.bin
#       mobilefacenet_param=recognizer_lite.param mobilefacenet_bin=recognizer_lite.bin)
#     target_sources(ql_analysis PRIVATE ${QL_ANALYSIS_EMBEDDED})
#     target_include_directories(ql_analysis PRIVATE ${QL_ANALYSIS_EMBEDDED_INCLUDE_DIR})
#   and in the C++ code: #include "mnet_25_opt_param.h"
#
# Both helpers run programs of tools/ (ql_pack_model, ql_embed_model); the
# targets may be defined after the calls, CMake resolves them at generation.
include_guard(GLOBAL)

if(NOT TARGET ql_models)
  add_custom_target(ql_models ALL)
endif()

# "ENTRY=FILE" -> entry name and absolute file path.
function(_ql_split_pair pair out_name out_file)
  string(FIND "${pair}" "=" eq)
  if(eq LESS 1)
    message(FATAL_ERROR "expected NAME=FILE, got \"${pair}\"")
  endif()
  string(SUBSTRING "${pair}" 0 ${eq} name)
  math(EXPR start "${eq} + 1")
  string(SUBSTRING "${pair}" ${start} -1 file)
  if(file STREQUAL "")
    message(FATAL_ERROR "expected NAME=FILE, got \"${pair}\"")
  endif()
  if(NOT IS_ABSOLUTE "${file}")
    set(file "${QL_MODELS_SRC_DIR}/${file}")
  endif()
  set(${out_name} "${name}" PARENT_SCOPE)
  set(${out_file} "${file}" PARENT_SCOPE)
endfunction()

function(ql_pack_archive archive)
  if(ARGC LESS 2)
    message(FATAL_ERROR "ql_pack_archive(${archive}) needs at least one ENTRY=FILE")
  endif()
  set(args)
  set(inputs)
  foreach(pair IN LISTS ARGN)
    _ql_split_pair("${pair}" name file)
    if(NOT EXISTS "${file}")
      message(WARNING "Model archive ${archive} not packed: ${file} is missing")
      return()
    endif()
    list(APPEND args "${name}=${file}")
    list(APPEND inputs "${file}")
  endforeach()
  if(IS_ABSOLUTE "${archive}")
    set(output "${archive}")
  else()
    set(output "${QL_MODELS_OUT_DIR}/${archive}")
  endif()
  get_filename_component(output_dir "${output}" DIRECTORY)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND "$<TARGET_FILE:ql_pack_model>" "${output}" ${args}
    DEPENDS ${inputs} ql_pack_model
    COMMENT "Packing model archive ${archive}"
    VERBATIM)
  get_filename_component(archive_name "${output}" NAME)
  string(MAKE_C_IDENTIFIER "ql_model_${archive_name}" target)
  add_custom_target(${target} DEPENDS "${output}")
  add_dependencies(ql_models ${target})
  set_property(GLOBAL APPEND PROPERTY QL_MODEL_ARCHIVES "${output}")
endfunction()

function(ql_embed_files out_var)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/ql_embedded")
  set(sources)
  foreach(pair IN LISTS ARGN)
    _ql_split_pair("${pair}" symbol file)
    if(NOT symbol MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "ql_embed_files: \"${symbol}\" is not a C++ identifier")
    endif()
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "ql_embed_files: ${file} (for ${symbol}) is missing")
    endif()
    add_custom_command(
      OUTPUT "${dir}/${symbol}.cpp" "${dir}/${symbol}.h"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
      COMMAND "$<TARGET_FILE:ql_embed_model>" "${symbol}" "${file}" "${dir}/${symbol}.cpp" "${dir}/${symbol}.h"
      DEPENDS "${file}" ql_embed_model
      COMMENT "Embedding ${symbol}"
      VERBATIM)
    list(APPEND sources "${dir}/${symbol}.cpp")
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
  set(${out_var}_INCLUDE_DIR "${dir}" PARENT_SCOPE)
endfunction()
