# The configure step takes a forum address that begins with http:// or https:// and ends in /,
# and a feedback address over either scheme; any other stops it with one line that names the
# address. Each case configures the project (without the window) in a folder of its own.
#   cmake -DSOURCE_DIR=... -DPROBE_DIR=... -P forum_address_test.cmake
set(cases
  # FORUM_BASE_URL | FEEDBACK_URL | the line, or OK
  "https://forum.example/bbs/|https://feedback.example/qq.txt|OK"
  "http://127.0.0.1:18080/|http://localhost:18080/qq.txt|OK"
  "ftp://forum.example/|http://f.example/qq.txt|FORUM_BASE_URL must begin with http:// or https:// and end in /, not \"ftp://forum.example/\""
  "https://forum.example|http://f.example/qq.txt|FORUM_BASE_URL must begin with http:// or https:// and end in /, not \"https://forum.example\""
  "HTTP://FORUM.EXAMPLE/|http://f.example/qq.txt|FORUM_BASE_URL must begin with http:// or https:// and end in /, not \"HTTP://FORUM.EXAMPLE/\""
  "forum.example/|http://f.example/qq.txt|FORUM_BASE_URL must begin with http:// or https:// and end in /, not \"forum.example/\""
  "https://forum.example/|mailto:feedback@example.org|FEEDBACK_URL must begin with http:// or https://, not \"mailto:feedback@example.org\"")

set(failures 0)
set(index 0)
foreach(row IN LISTS cases)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 base)
  list(GET fields 1 feedback)
  list(GET fields 2 expected)
  math(EXPR index "${index} + 1")
  set(probe ${PROBE_DIR}/case-${index})
  file(REMOVE_RECURSE ${probe})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${probe} -DVIEWER_BUILD_GUI=OFF -DBUILD_TESTING=OFF
            -DFORUM_BASE_URL=${base} -DFEEDBACK_URL=${feedback}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output TIMEOUT 100)
  if(expected STREQUAL "OK")
    if(NOT result EQUAL 0)
      message(SEND_ERROR "${base} ${feedback}: the configure step stopped:\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    # One line, as written, not wrapped.
    string(FIND "${output}" "\n   ${expected}\n" at)
    if(result EQUAL 0 OR at EQUAL -1)
      message(SEND_ERROR "${base} ${feedback}: expected the line\n   ${expected}\ngot (${result}):\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  endif()
  file(REMOVE_RECURSE ${probe})
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) failed")
endif()
