# cmake -DCOMPILE_COMMANDS=<json> -DSOURCE_DIR=<repo> -DPROBE_DIR=<scratch> -P no_webengine_test.cmake
#
# Compiles a probe that includes a Qt WebEngine header with the build's own compile command of
# every target in the executable's folders and in the file side of downloads, which must refuse it
# in every spelling, and with the window library's, which must take it (so a refusal is the
# header's doing, not the probe's).
cmake_minimum_required(VERSION 3.25)

set(engine_free_folders text http navigation suggest app files)
set(window_folder window)
set(headers
    QWebEngineView
    qwebengineview.h
    QtWebEngineWidgets/QWebEngineView
    QtWebEngineCore/QWebEngineProfile)

file(READ ${COMPILE_COMMANDS} json)
string(JSON count LENGTH "${json}")
math(EXPR last "${count} - 1")
set(seen_targets)
foreach(i RANGE ${last})
  string(JSON file GET "${json}" ${i} file)
  file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
  if(NOT relative MATCHES "^src/([^/]+)/")
    continue()
  endif()
  set(folder ${CMAKE_MATCH_1})
  string(JSON command GET "${json}" ${i} command)
  string(REGEX MATCH " -o [^ ]*CMakeFiles/([^/ ]+)\\.dir/" _ "${command}")
  set(target ${CMAKE_MATCH_1})
  if(target IN_LIST seen_targets)
    continue()
  endif()
  list(APPEND seen_targets ${target})
  string(JSON directory GET "${json}" ${i} directory)
  # The target's own command minus its source, object and dependency file.
  separate_arguments(words UNIX_COMMAND "${command}")
  set(args)
  set(skip_next FALSE)
  foreach(word IN LISTS words)
    if(skip_next)
      set(skip_next FALSE)
    elseif(word MATCHES "^-(o|c|MT|MF|MQ)$")
      set(skip_next TRUE)
    elseif(NOT word MATCHES "^-MM?D$")
      list(APPEND args "${word}")
    endif()
  endforeach()
  set(command_${folder}_${target} "${args}")
  set(directory_${target} "${directory}")
  list(APPEND targets_${folder} ${target})
endforeach()

# compile(<folder> <target> <header> <code> <complaint>): the compiler's exit code and output.
function(compile folder target header code_var complaint_var)
  string(MAKE_C_IDENTIFIER "${target}_${header}" name)
  set(probe ${PROBE_DIR}/${name}.cpp)
  file(WRITE ${probe} "#include <${header}>\n")
  execute_process(COMMAND ${command_${folder}_${target}} -fsyntax-only ${probe}
                  WORKING_DIRECTORY ${directory_${target}}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${code_var} ${code} PARENT_SCOPE)
  set(${complaint_var} "${out}${err}" PARENT_SCOPE)
endfunction()

set(failures)
set(refused_by)
foreach(folder IN LISTS engine_free_folders)
  if(NOT targets_${folder})
    list(APPEND failures "no compile command for src/${folder}/ in ${COMPILE_COMMANDS}")
  endif()
  foreach(target IN LISTS targets_${folder})
    list(APPEND refused_by ${target})
    foreach(header IN LISTS headers)
      compile(${folder} ${target} ${header} code complaint)
      string(REPLACE "." "\\." header_pattern "${header}")
      if(code EQUAL 0)
        list(APPEND failures "${target} (src/${folder}/) compiles #include <${header}>")
      elseif(NOT complaint MATCHES
             "Qt WebEngine is for the window module|${header_pattern}: No such file")
        list(APPEND failures
             "${target} (src/${folder}/) fails on <${header}> for another reason:\n${complaint}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(NOT targets_${window_folder})
  list(APPEND failures "no compile command for src/${window_folder}/")
else()
  list(GET targets_${window_folder} 0 window_target)
  compile(${window_folder} ${window_target} QtWebEngineWidgets/QWebEngineView code complaint)
  if(NOT code EQUAL 0)
    list(APPEND failures "the probe does not compile even for ${window_target}:\n${complaint}")
  endif()
endif()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
list(JOIN refused_by " " refused_by)
message(STATUS "refused by ${refused_by}; taken by ${window_target}")
