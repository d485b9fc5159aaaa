# The engine links no SDL2: an executable that links kh_engine alone must
# not reach SDL2 in its link closure (the targets CMake links it with, read
# here at configure time) nor need SDL2's library once linked, and runs.
add_executable(engine_link_probe ${CMAKE_CURRENT_LIST_DIR}/engine_link_probe.cpp)
target_link_libraries(engine_link_probe PRIVATE kh_engine)

# Every target and library `target` links, directly or through the targets
# it links, as "item<-user" pairs (the user shows the way SDL2 came in).
function(kh_link_closure target out)
  get_target_property(todo ${target} LINK_LIBRARIES)
  set(pairs "")
  set(seen ${target})
  set(queue "")
  foreach(item IN LISTS todo)
    list(APPEND queue "${item}|${target}")
  endforeach()
  while(queue)
    list(POP_FRONT queue entry)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 item)
    list(GET entry 1 user)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(item STREQUAL "" OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    list(APPEND pairs "${item}<-${user}")
    if(TARGET ${item})
      get_target_property(next ${item} INTERFACE_LINK_LIBRARIES)
      if(next)
        foreach(n IN LISTS next)
          list(APPEND queue "${n}|${item}")
        endforeach()
      endif()
    endif()
  endwhile()
  set(${out} "${pairs}" PARENT_SCOPE)
endfunction()

kh_link_closure(engine_link_probe KH_ENGINE_LINK_CLOSURE)
string(REPLACE ";" "," KH_ENGINE_LINK_CLOSURE "${KH_ENGINE_LINK_CLOSURE}")
add_test(NAME layers.engine_links_no_sdl
  COMMAND ${CMAKE_COMMAND} -DCLOSURE=${KH_ENGINE_LINK_CLOSURE}
          -DPROBE=$<TARGET_FILE:engine_link_probe>
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/engine-link-work
          -P ${CMAKE_CURRENT_LIST_DIR}/engine_link_check.cmake)
