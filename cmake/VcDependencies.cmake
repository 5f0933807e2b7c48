# Every system library the back end links, found once for all folders.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(TBB REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
find_package(PNG REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(LibXml2 REQUIRED)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlidec libbrotlienc)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11 xext xrandr)
if(VC_BUILD_SHELL)
  pkg_check_modules(GTK REQUIRED IMPORTED_TARGET gtk+-3.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
endif()
# MuPDF comes as static libraries only: its own third-party part and the
# libraries it was built against (Libs.private of its pkg-config file, plus
# harfbuzz and freetype, which that file leaves out) are linked by hand.
pkg_check_modules(MUPDF REQUIRED IMPORTED_TARGET mupdf)
add_library(vc_mupdf INTERFACE)
target_link_libraries(vc_mupdf INTERFACE PkgConfig::MUPDF mupdf-third mujs gumbo openjp2 jbig2dec jpeg harfbuzz
                      freetype z m)
# RE2: its pkg-config file asks for -pthread when compiling, which would set
# its users apart from the shared precompiled headers; only its library and
# the threads one are linked.
pkg_check_modules(RE2 REQUIRED re2)
add_library(vc_re2 INTERFACE)
target_include_directories(vc_re2 SYSTEM INTERFACE ${RE2_INCLUDE_DIRS})
target_link_libraries(vc_re2 INTERFACE ${RE2_LINK_LIBRARIES} Threads::Threads)
