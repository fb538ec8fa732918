# Defines the target open_cascade when the geometry kernel is installed. Only the example host and the tests use it.
# The kernel's own package file is avoided: it fails unless its visualisation modules are installed too.
option(VORNIX_WITH_OPEN_CASCADE "Let the example host read CAD files" ON)
if(NOT VORNIX_WITH_OPEN_CASCADE)
  return()
endif()

find_path(OPEN_CASCADE_INCLUDE_DIR STEPControl_Reader.hxx PATH_SUFFIXES opencascade)
set(open_cascade_libraries)
foreach(toolkit ernel Math G2d G3d GeomBase BRep TopAlgo ShHealing XSBase STEP IGES)
  find_library(OPEN_CASCADE_TK${toolkit} NAMES TK${toolkit} TKDE${toolkit})
  list(APPEND open_cascade_libraries ${OPEN_CASCADE_TK${toolkit}})
endforeach()
# The types of STEP entities, by which the reader tells sketches from solids; newer kernels keep them in TKDESTEP.
find_library(OPEN_CASCADE_TKSTEPBase NAMES TKSTEPBase TKDESTEP)
list(APPEND open_cascade_libraries ${OPEN_CASCADE_TKSTEPBase})

if(NOT OPEN_CASCADE_INCLUDE_DIR OR open_cascade_libraries MATCHES NOTFOUND)
  message(STATUS "Open CASCADE was not found: the example host has the built-in models only")
  return()
endif()

add_library(open_cascade INTERFACE)
target_include_directories(open_cascade SYSTEM INTERFACE ${OPEN_CASCADE_INCLUDE_DIR})
target_link_libraries(open_cascade INTERFACE ${open_cascade_libraries})
