# Rules of `cmake --install <build> --prefix P` for C++ programs that use the
# SDK:
#   P/include/qlsdk/          the public headers (#include "ql_sdk.h")
#   P/lib/libql_*.a           ql_sdk and the static libraries it is made of
#   P/lib/cmake/qlsdk/        the package: find_package(qlsdk CONFIG), giving
#                             the target qlsdk::qlsdk
#   P/share/qlsdk/models/     the model archives, for models_path
# (lib is the platform's library folder, as GNUInstallDirs names it.)  The
# networks that are built in travel inside the libraries; nothing refers to
# the shared data folder or to this build's folders.
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

if(NOT TARGET ql_sdk OR NOT TARGET ql_analysis)
  message(STATUS "qlsdk: the SDK library is not built, so there is nothing to install")
  return()
endif()

install(DIRECTORY "${PROJECT_SOURCE_DIR}/include/" DESTINATION "${QL_INSTALL_INCLUDEDIR}"
  COMPONENT sdk FILES_MATCHING PATTERN "*.h")

# ql_sdk is a static library, so the libraries it links privately are part
# of its link interface and go into the package as well.  Programs name only
# qlsdk::qlsdk; ql_common carries no setting outside this build.
install(TARGETS ql_sdk ql_analysis ql_matcher ql_nn ql_util ql_common EXPORT qlsdkTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT sdk)
install(EXPORT qlsdkTargets NAMESPACE qlsdk:: DESTINATION "${QL_INSTALL_CMAKEDIR}" COMPONENT sdk)

get_property(_ql_archives GLOBAL PROPERTY QL_MODEL_ARCHIVES)
install(FILES ${_ql_archives} DESTINATION "${QL_INSTALL_MODELSDIR}" COMPONENT sdk)

configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/qlsdkConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/qlsdkConfig.cmake"
  INSTALL_DESTINATION "${QL_INSTALL_CMAKEDIR}"
  PATH_VARS QL_INSTALL_MODELSDIR)
# 0.x releases may change the interface from one minor version to the next.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/qlsdkConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}" COMPATIBILITY SameMinorVersion)
install(FILES "${PROJECT_BINARY_DIR}/qlsdkConfig.cmake" "${PROJECT_BINARY_DIR}/qlsdkConfigVersion.cmake"
  DESTINATION "${QL_INSTALL_CMAKEDIR}" COMPONENT sdk)
