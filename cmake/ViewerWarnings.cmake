# viewer_set_warnings(<target>): the warning set every target of ours compiles with.
function(viewer_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 /utf-8)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                             -Wno-sign-conversion)
    # Qt 6.8's QTRY_* macros narrow their time-out to int where a test expands them.
    if(Qt6Core_VERSION VERSION_GREATER_EQUAL 6.8)
      target_compile_options(${target} PRIVATE
        $<$<IN_LIST:Qt6::Test,$<TARGET_PROPERTY:LINK_LIBRARIES>>:-Wno-conversion>)
    endif()
  endif()
endfunction()
