# The configure-time check of the key update installers must be signed with.
#
# A minisign public key line is the base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key: 42 bytes,
# so exactly 56 characters of the standard alphabet without padding. "Ed" and the top four bits of the key
# id's first byte make the first three characters "RW" and one of Q, R, S or T. Those three rules together
# say exactly that the line decodes to 42 bytes starting "Ed", which CMake could not decode to check.

# Stops the configure with a message unless `key` is empty (no key: every installer is refused) or a
# minisign public key line.
function(quorvane_check_update_public_key key)
    if("${key}" STREQUAL "")
        return()
    endif()
    string(LENGTH "${key}" _length)
    if(NOT _length EQUAL 56 OR NOT "${key}" MATCHES "^RW[QRST][A-Za-z0-9+/]+$")
        message(FATAL_ERROR
            "QUORVANE_UPDATE_PUBLIC_KEY is not a minisign public key: it must be the key line of a minisign "
            ".pub file (56 characters of base64 starting \"RW\", such as RWQ...), or empty for no key. "
            "It is ${_length} characters long: \"${key}\"")
    endif()
endfunction()
