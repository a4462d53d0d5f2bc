# The configure-time check of the key update installers must be signed with.
#
# A minisign public key line is the base64 of "Ed", an 8-byte key id and the 32-byte Ed25519 key: 42 bytes,
# so exactly 56 characters of the standard alphabet without padding. "Ed" and the top four bits of the key
# id's first byte make the first three characters "RW" and one of Q, R, S or T. Those three rules together
# say exactly that the line decodes to 42 bytes starting "Ed", which CMake could not decode to check.
#
# A refused value is never printed: it may be a secret key given by mistake (alone, or anywhere in a pasted
# file), and configure output ends up in build logs. The message gives its length and what it looks like
# instead. Nor is a refused value kept: it is cleared from the CMake cache, which would otherwise hold it as
# the entry's value (or, for a value of several lines, inside CMake's "Original value" comment).

# What a value that is no public key line looks like, in a few words, without quoting any of it. A secret key
# line is the base64 of "Ed", the key derivation "Sc" (or two zero bytes when the key is not encrypted) and
# "B2", so it starts "RWRTY0Iy" (or "RWQAAEIy").
function(_quorvane_update_key_kind key out)
    if("${key}" MATCHES "^RW(RTY0Iy|QAAEIy)")
        string(CONCAT kind "it looks like a minisign secret key (the key line of a .key file), which must "
                           "never be given here. Give the key line of the matching .pub file instead")
    elseif("${key}" MATCHES "[^A-Za-z0-9+/]RW(RTY0Iy|QAAEIy)")
        string(CONCAT kind "it holds a minisign secret key (the key line of a .key file), which must never "
                           "be given here. Give the key line of the matching .pub file alone instead")
    elseif("${key}" MATCHES "^untrusted comment:")
        set(kind "it looks like the comment line of a minisign file (give the line after it)")
    elseif("${key}" MATCHES "[ \t\r\n]")
        set(kind "it holds blanks or line breaks (give the key line alone)")
    elseif(NOT "${key}" MATCHES "^[A-Za-z0-9+/]+=*$")
        set(kind "it holds characters that are not base64")
    elseif("${key}" MATCHES "^RW[QRST]")
        set(kind "it is base64 that starts like a minisign public key but is not 56 characters")
    else()
        set(kind "it is base64, but not of a minisign public key")
    endif()
    set(${out} "${kind}" PARENT_SCOPE)
endfunction()

# Stops the configure with a message unless `key` is empty (no key: every installer is refused) or a
# minisign public key line. A refused value is also cleared from the cache entry QUORVANE_UPDATE_PUBLIC_KEY,
# when there is one, so that the build folder keeps no trace of it: it may hold a secret key wherever it
# stands in it.
function(quorvane_check_update_public_key key)
    if("${key}" STREQUAL "")
        return()
    endif()
    string(LENGTH "${key}" _length)
    if(NOT _length EQUAL 56 OR NOT "${key}" MATCHES "^RW[QRST][A-Za-z0-9+/]+$")
        _quorvane_update_key_kind("${key}" _kind)
        set(_cleared "")
        if(DEFINED CACHE{QUORVANE_UPDATE_PUBLIC_KEY})
            set_property(CACHE QUORVANE_UPDATE_PUBLIC_KEY PROPERTY VALUE "")
            set(_cleared " It has been removed from the CMake cache.")
        endif()
        message(FATAL_ERROR
            "QUORVANE_UPDATE_PUBLIC_KEY is not a minisign public key: it must be the key line of a minisign "
            ".pub file (56 characters of base64 starting \"RW\", such as RWQ...), or empty for no key. "
            "The value given (not shown) is ${_length} characters long, and ${_kind}.${_cleared}")
    endif()
endfunction()
