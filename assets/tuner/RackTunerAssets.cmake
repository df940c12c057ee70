# Turns the rack tuner's face and font into RackTunerAssets.cpp in the build tree, with the
# arrays declared in assets/RackTunerAssets.h.
#
#   include(${CMAKE_SOURCE_DIR}/assets/tuner/RackTunerAssets.cmake)
#   zalmor_rack_tuner_sources(sources)        # sources = the generated .cpp
#   target_sources(my_target PRIVATE ${sources})
#   target_include_directories(my_target PRIVATE ${CMAKE_SOURCE_DIR}/assets)

set(ZALMOR_RACK_TUNER_DIR "${CMAKE_CURRENT_LIST_DIR}")

function(zalmor_rack_tuner_sources out_var)
    set(face "${ZALMOR_RACK_TUNER_DIR}/RackTunerFace.png")
    set(font "${ZALMOR_RACK_TUNER_DIR}/DSEG14Classic-Bold.ttf")
    set(script "${ZALMOR_RACK_TUNER_DIR}/WriteRackTunerAssets.cmake")
    set(cpp "${CMAKE_BINARY_DIR}/generated/rack_tuner/RackTunerAssets.cpp")
    if(NOT TARGET zalmor_rack_tuner_assets_cpp)
        add_custom_command(OUTPUT "${cpp}"
            COMMAND "${CMAKE_COMMAND}" -DFACE=${face} -DFONT=${font} -DOUT=${cpp} -P "${script}"
            DEPENDS "${face}" "${font}" "${script}"
            COMMENT "Embedding the rack tuner face and font"
            VERBATIM)
        add_custom_target(zalmor_rack_tuner_assets_cpp DEPENDS "${cpp}")
    endif()
    set(${out_var} "${cpp}" PARENT_SCOPE)
endfunction()
