# Precompiled headers: the Qt, QCoro and standard headers nearly every file includes, parsed
# once per build instead of once per file (most of a 2-core CI build is spent there).
# Two headers, each compiled once by a target of its own and reused by every target that can:
# one of the core headers for all that link QCoro6::Core, one that adds the widget headers for
# all that also link Qt6::Widgets. GCC takes a precompiled header only where each macro defined
# when it was made is defined the same way: the two makers define no more than the Qt macros
# every one of their users has (QT_CORE_LIB, QT_GUI_LIB, QT_WIDGETS_LIB, QT_NO_DEBUG), and
# -Winvalid-pch makes any other mismatch a build error under QW_WERROR. QtTest stays out: its
# headers depend on each test's own macros (QT_TESTCASE_BUILDDIR, QT_WIDGETS_LIB).
# Only headers from outside the project go in, so our own headers still have to include what
# they use (the lint stage compiles every file without these headers, see scripts/lint.sh).
option(QW_PCH "Precompile the common Qt, QCoro and standard headers (GCC)" ON)

set(QW_PCH_CORE_HEADERS
  <algorithm> <chrono> <cmath> <functional> <map> <memory> <optional> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QElapsedTimer> <QFile> <QFileInfo>
  <QHash> <QJsonArray> <QJsonDocument> <QJsonObject> <QList> <QLoggingCategory> <QMap>
  <QObject> <QPointer> <QProcess> <QRegularExpression> <QSet> <QSettings> <QStandardPaths>
  <QString> <QStringList> <QTemporaryDir> <QTimer> <QUrl> <QUuid> <QVariant>
  <QCoroTask>)
set(QW_PCH_WIDGETS_HEADERS
  <QAbstractButton> <QAccessible> <QApplication> <QClipboard> <QColor> <QGuiApplication>
  <QHBoxLayout> <QImage> <QLabel> <QLineEdit> <QMessageBox> <QPainter> <QPainterPath>
  <QPushButton> <QScreen> <QScrollArea> <QScrollBar> <QToolButton> <QVBoxLayout> <QWidget>)

# The targets (and imported ones) a target compiles against: its own links and, below them,
# the interface links, without link-only ones ($<LINK_ONLY:...>) that add no headers or macros.
function(qw_pch_compile_closure target out)
  set(seen "")
  get_target_property(pending ${target} LINK_LIBRARIES)
  if(NOT pending)
    set(pending "")
  endif()
  while(pending)
    list(POP_FRONT pending item)
    if(item MATCHES "^\\$<" OR NOT TARGET ${item})
      continue()
    endif()
    get_target_property(aliased ${item} ALIASED_TARGET)
    if(aliased)
      set(item ${aliased})
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND pending ${links})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The compile options the targets in <closure_var> hand down, sorted (macros such as -pthread's
# _REENTRANT decide whether a precompiled header may be used).
function(qw_pch_options closure_var out)
  set(options "")
  foreach(item IN LISTS ${closure_var})
    get_target_property(more ${item} INTERFACE_COMPILE_OPTIONS)
    if(more)
      list(APPEND options ${more})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES options)
  list(SORT options)
  set(${out} "${options}" PARENT_SCOPE)
endfunction()

function(qw_pch_targets_in dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    qw_pch_targets_in(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# qw_precompile_headers(<dir>...): every target defined in the folders (and below) that links
# QCoro6::Core reuses one of the two precompiled headers.
function(qw_precompile_headers)
  if(NOT QW_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  # The makers: nothing but the headers, with the fewest macros of any of their users.
  set(donor_source ${CMAKE_BINARY_DIR}/qw_pch/empty.cpp)
  file(CONFIGURE OUTPUT ${donor_source} CONTENT "// The precompiled header's maker compiles nothing else.\n")
  foreach(kind core widgets)
    add_library(qw_pch_${kind} OBJECT ${donor_source})
    set_target_properties(qw_pch_${kind} PROPERTIES AUTOMOC OFF AUTORCC OFF AUTOUIC OFF)
  endforeach()
  target_link_libraries(qw_pch_core PRIVATE Qt6::Core QCoro6::Core)
  target_precompile_headers(qw_pch_core PRIVATE ${QW_PCH_CORE_HEADERS})
  target_link_libraries(qw_pch_widgets PRIVATE Qt6::Widgets QCoro6::Core)
  target_precompile_headers(qw_pch_widgets PRIVATE ${QW_PCH_CORE_HEADERS} ${QW_PCH_WIDGETS_HEADERS})

  set(all "")
  foreach(dir IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      continue()
    endif()
    qw_pch_targets_in(${CMAKE_CURRENT_SOURCE_DIR}/${dir} targets)
    list(APPEND all ${targets})
  endforeach()
  foreach(kind core widgets)
    qw_pch_compile_closure(qw_pch_${kind} closure)
    qw_pch_options(closure ${kind}_options)
  endforeach()
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    qw_pch_compile_closure(${target} closure)
    if(NOT "QCoro6::Core" IN_LIST closure)
      continue()
    endif()
    set(kind core)
    set(headers ${QW_PCH_CORE_HEADERS})
    if("Qt6::Widgets" IN_LIST closure)
      set(kind widgets)
      list(APPEND headers ${QW_PCH_WIDGETS_HEADERS})
    endif()
    qw_pch_options(closure options)
    if(options STREQUAL ${kind}_options)
      target_precompile_headers(${target} REUSE_FROM qw_pch_${kind})
    else()
      # Options of its own (qw_core: libsecret's -pthread defines _REENTRANT): a header of its own.
      target_precompile_headers(${target} PRIVATE ${headers})
    endif()
  endforeach()
endfunction()
