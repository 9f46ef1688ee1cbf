# Every dependency comes from a Debian package named in packages.txt.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport Concurrent Svg DBus)
find_package(PkgConfig REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(LibXslt REQUIRED)
find_package(pugixml CONFIG REQUIRED)
find_package(RapidJSON CONFIG REQUIRED)
find_package(LibArchive REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(TIFF REQUIRED)
find_package(JPEG REQUIRED)
find_package(Threads REQUIRED)
find_package(LibLZMA REQUIRED)
find_package(OpenSSL REQUIRED)
# Printer states for the print window.
find_package(Cups REQUIRED)
pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(GSF REQUIRED IMPORTED_TARGET libgsf-1)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
# libchm has no pkg-config file.
find_library(CHM_LIB chm REQUIRED)
find_path(CHM_INCLUDE chm_lib.h REQUIRED)
add_library(CHM::CHM UNKNOWN IMPORTED)
set_target_properties(CHM::CHM PROPERTIES IMPORTED_LOCATION ${CHM_LIB} INTERFACE_INCLUDE_DIRECTORIES ${CHM_INCLUDE})
pkg_check_modules(POPPLER_QT6 REQUIRED IMPORTED_TARGET poppler-qt6)
# The pop-up windows ask the X server whether a compositor runs.
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
# libxlsxwriter's .pc carries its ABI number as the version: no version check.
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)
find_package(SQLite3 REQUIRED)
# A font for characters the text layout draws as boxes is looked up through fontconfig.
find_package(Fontconfig REQUIRED)
# Metafile readers: libwmf has a pkg-config file, libemf2svg none.
pkg_check_modules(WMF REQUIRED IMPORTED_TARGET libwmf)
find_library(EMF2SVG_LIB emf2svg REQUIRED)
find_path(EMF2SVG_INCLUDE emf2svg.h REQUIRED)
add_library(EMF2SVG::EMF2SVG UNKNOWN IMPORTED)
set_target_properties(EMF2SVG::EMF2SVG PROPERTIES IMPORTED_LOCATION ${EMF2SVG_LIB} INTERFACE_INCLUDE_DIRECTORIES ${EMF2SVG_INCLUDE})
find_package(qpdf CONFIG REQUIRED)
# qpdf's headers keep their old smart pointer unless told which one to use.
set_property(TARGET qpdf::libqpdf APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS POINTERHOLDER_TRANSITION=4)

find_library(QSCINTILLA_LIB qscintilla2_qt6 REQUIRED)
find_path(QSCINTILLA_INCLUDE Qsci/qsciscintilla.h PATHS /usr/include/x86_64-linux-gnu/qt6 /usr/include/qt6 REQUIRED)
add_library(QScintilla::QScintilla UNKNOWN IMPORTED)
set_target_properties(QScintilla::QScintilla PROPERTIES
  IMPORTED_LOCATION ${QSCINTILLA_LIB}
  INTERFACE_INCLUDE_DIRECTORIES ${QSCINTILLA_INCLUDE}
  INTERFACE_LINK_LIBRARIES "Qt6::Widgets;Qt6::PrintSupport")

add_library(RapidJSON::RapidJSON INTERFACE IMPORTED)
set_target_properties(RapidJSON::RapidJSON PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${RAPIDJSON_INCLUDE_DIRS}")
