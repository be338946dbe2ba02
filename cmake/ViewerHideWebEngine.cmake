# viewer_hide_webengine(<folder>...): no target of these source folders can include a Qt WebEngine
# header, in either spelling (<QWebEngineView> or <QtWebEngineWidgets/QWebEngineView>). Not
# linking WebEngine hides only the first: Qt's include root, which Qt6::Core puts on every Qt
# target's path, shows the second. So each such header is shadowed by one that stops the build.
function(viewer_hide_webengine)
  set(hidden ${PROJECT_BINARY_DIR}/webengine-hidden)
  set(stop "#error \"Qt WebEngine is for the window module (src/window/) alone: the executable's \
code runs before the web engine is loaded\"\n")
  get_target_property(qt_dirs Qt6::Core INTERFACE_INCLUDE_DIRECTORIES)
  foreach(qt_dir IN LISTS qt_dirs)
    file(GLOB modules LIST_DIRECTORIES true RELATIVE ${qt_dir} ${qt_dir}/QtWebEngine*)
    foreach(module IN LISTS modules)
      file(GLOB headers LIST_DIRECTORIES false RELATIVE ${qt_dir}/${module} ${qt_dir}/${module}/*)
      foreach(header IN LISTS headers)
        file(CONFIGURE OUTPUT ${hidden}/qualified/${module}/${header} CONTENT "${stop}")
        file(CONFIGURE OUTPUT ${hidden}/plain/${header} CONTENT "${stop}")
      endforeach()
    endforeach()
  endforeach()
  foreach(folder IN LISTS ARGN)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        target_include_directories(${target} BEFORE PRIVATE ${hidden}/plain ${hidden}/qualified)
      endif()
    endforeach()
  endforeach()
endfunction()
