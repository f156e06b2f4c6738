# Helpers that keep each module's CMakeLists.txt to a line or two.

# Libraries in link order (users first), filled as modules are declared.
set_property(GLOBAL PROPERTY KV_ALL_LIBS "")

# kv_library(NAME [SOURCE_DIRS dir...] [DEPS dep...] [PUBLIC_LIBS lib...]): every .cpp of the
# current folder, or of each SOURCE_DIRS folder under it (not their subfolders), becomes the
# static library kv_NAME; the include root is src/.
function(kv_library name)
    cmake_parse_arguments(ARG "" "" "SOURCE_DIRS;DEPS;PUBLIC_LIBS" ${ARGN})
    if(NOT ARG_SOURCE_DIRS)
        set(ARG_SOURCE_DIRS .)
    endif()
    set(sources "")
    foreach(dir ${ARG_SOURCE_DIRS})
        file(GLOB dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
        list(APPEND sources ${dir_sources})
    endforeach()
    list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
    add_library(kv_${name} STATIC ${sources})
    target_include_directories(kv_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
    foreach(dep ${ARG_DEPS})
        target_link_libraries(kv_${name} PUBLIC kv_${dep})
    endforeach()
    if(ARG_PUBLIC_LIBS)
        target_link_libraries(kv_${name} PUBLIC ${ARG_PUBLIC_LIBS})
    endif()
    get_property(all GLOBAL PROPERTY KV_ALL_LIBS)
    list(PREPEND all kv_${name})
    set_property(GLOBAL PROPERTY KV_ALL_LIBS "${all}")
endfunction()

# kv_program(NAME SOURCES... LIBS lib...): a program in build/bin/.
function(kv_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_options(${name} PRIVATE ${KV_PROGRAM_LINK_OPTIONS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
    foreach(lib ${ARG_LIBS})
        target_link_libraries(${name} PRIVATE kv_${lib})
    endforeach()
endfunction()
