# Ships the pictures, the music and the sample scene in one archive, run/quillmoss, compressed
# and encrypted under the demo's password; the demo's data file layer reads a name from the
# archive before it looks in data/. Included at the end of content/CMakeLists.txt (uses CONTENT_PICTURES, CONTENT_MUSIC,
# CONTENT_SCENE). The scene goes last, after everything the demo reads.
# The password goes to the packer through a file in the build folder, never on a command line.
set(GRUMBLEFERN_ARCHIVE_PASSWORD "Rb7u" CACHE STRING
    "Password of the content archive: the data file layer's built-in one (with another the demo finds nothing in the archive)")
mark_as_advanced(GRUMBLEFERN_ARCHIVE_PASSWORD)

set(CONTENT_ARCHIVE ${CMAKE_BINARY_DIR}/run/quillmoss)
set(CONTENT_ARCHIVE_PASSWORD_FILE ${CMAKE_BINARY_DIR}/content-archive-password)
set(CONTENT_ARCHIVED ${CONTENT_PICTURES} ${CONTENT_MUSIC} ${CONTENT_SCENE})

# Rewritten only when the password changes, so the archive is not packed again for nothing.
set(content_password_line "${GRUMBLEFERN_ARCHIVE_PASSWORD}\n")
set(content_password_old "")
if(EXISTS ${CONTENT_ARCHIVE_PASSWORD_FILE})
    file(READ ${CONTENT_ARCHIVE_PASSWORD_FILE} content_password_old)
endif()
if(NOT content_password_old STREQUAL content_password_line)
    file(WRITE ${CONTENT_ARCHIVE_PASSWORD_FILE} "${content_password_line}")
endif()
file(CHMOD ${CONTENT_ARCHIVE_PASSWORD_FILE} PERMISSIONS OWNER_READ OWNER_WRITE)
unset(content_password_line)
unset(content_password_old)

# Entry names are the files' paths below the folder of the first one ("title1.png").
list(GET CONTENT_ARCHIVED 0 content_first)
cmake_path(GET content_first PARENT_PATH CONTENT_ARCHIVE_SOURCE_DIR)
set(CONTENT_ARCHIVE_NAMES)
foreach(file IN LISTS CONTENT_ARCHIVED)
    cmake_path(IS_PREFIX CONTENT_ARCHIVE_SOURCE_DIR ${file} NORMALIZE content_inside)
    if(NOT content_inside)
        message(FATAL_ERROR "${file} is not below ${CONTENT_ARCHIVE_SOURCE_DIR}")
    endif()
    cmake_path(RELATIVE_PATH file BASE_DIRECTORY ${CONTENT_ARCHIVE_SOURCE_DIR} OUTPUT_VARIABLE name)
    list(APPEND CONTENT_ARCHIVE_NAMES ${name})
endforeach()

add_custom_command(OUTPUT ${CONTENT_ARCHIVE}
    COMMAND grumblefern-archive a ${CONTENT_ARCHIVE} -m5 -f
            --password-file ${CONTENT_ARCHIVE_PASSWORD_FILE}
            -C ${CONTENT_ARCHIVE_SOURCE_DIR} ${CONTENT_ARCHIVE_NAMES}
    DEPENDS grumblefern-archive ${CONTENT_ARCHIVED} ${CONTENT_ARCHIVE_PASSWORD_FILE}
    COMMENT "Packing the pictures, the music and the sample scene into quillmoss"
    VERBATIM)
add_custom_target(content_archive ALL DEPENDS ${CONTENT_ARCHIVE})
# The files are made by the content target's rules; build them there first.
add_dependencies(content_archive content)
