# TALVIX_PACKAGE_VERSION: the version as the program shows it, patch in two digits (1.0.07).
# dpkg compares digit runs as numbers, so 1.0.07 sorts exactly like 1.0.7, and 1.0.08 or 1.1.00
# later are upgrades; the package and the about box name the same string.
set(TALVIX_PACKAGE_PATCH ${PROJECT_VERSION_PATCH})
string(LENGTH "${TALVIX_PACKAGE_PATCH}" talvix_patch_digits)
if(talvix_patch_digits LESS 2)
    set(TALVIX_PACKAGE_PATCH "0${TALVIX_PACKAGE_PATCH}")
endif()
set(TALVIX_PACKAGE_VERSION "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${TALVIX_PACKAGE_PATCH}")
set(TALVIX_PACKAGE_DIR ${CMAKE_BINARY_DIR}/packages)
