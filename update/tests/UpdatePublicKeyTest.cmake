# The configure-time check of the update signing key, on good keys and malformed ones, each in a cmake of its
# own since a malformed key stops the configure; a refused value never shows in the output:
#     cmake -DQUORVANE_TEST_KEYS=<folder of the test key pairs> -DQUORVANE_TEST_WORK=<scratch folder>
#           -P UpdatePublicKeyTest.cmake
cmake_minimum_required(VERSION 3.25)
if(DEFINED QUORVANE_KEY_UNDER_TEST)
    include(${CMAKE_CURRENT_LIST_DIR}/../UpdatePublicKey.cmake)
    quorvane_check_update_public_key("${QUORVANE_KEY_UNDER_TEST}")
    return()
endif()

file(STRINGS "${QUORVANE_TEST_KEYS}/release-test.pub" _lines)
list(GET _lines 1 good)
file(STRINGS "${QUORVANE_TEST_KEYS}/other.pub" _lines)
list(GET _lines 1 other)
string(SUBSTRING "${good}" 0 55 short)
string(SUBSTRING "${good}" 3 53 afterPrefix)
string(SUBSTRING "${good}" 4 52 afterFourth)
# The key line of a secret key file (unencrypted, as the test keys are), and of an encrypted one.
file(STRINGS "${QUORVANE_TEST_KEYS}/release-test.key" _lines)
list(GET _lines 1 secret)
string(SUBSTRING "${secret}" 8 -1 _secretRest)
set(encryptedSecret "RWRTY0Iy${_secretRest}")

set(accepted "${good}" "${other}")
set(refused
    "RWQabc"                 # base64, but of far fewer bytes
    "${short}"               # one character short
    "${good}A"               # one too many
    "${good}="               # padded
    "RWA${afterPrefix}"      # 42 bytes, but not starting "Ed"
    "RWU${afterPrefix}"      # "Ed" needs Q to T as the third character
    "rwq${afterPrefix}"      # the alphabet is case-sensitive
    "RWQ!${afterFourth}"     # not base64
    " ${short}"              # a blank around the key
    "untrusted comment: minisign public key 4288964ED25D7B11"
    "${secret}"              # a secret key given by mistake
    "${encryptedSecret}")
set(failures "")
# No key at all is accepted too: such a build refuses every installer.
foreach(key IN LISTS accepted refused ITEMS "")
    execute_process(
        COMMAND ${CMAKE_COMMAND} "-DQUORVANE_KEY_UNDER_TEST=${key}" -P ${CMAKE_CURRENT_LIST_FILE}
        RESULT_VARIABLE result ERROR_VARIABLE errors OUTPUT_QUIET)
    if(key STREQUAL "" OR key IN_LIST accepted)
        if(NOT result EQUAL 0)
            list(APPEND failures "refused \"${key}\": ${errors}")
        endif()
    elseif(result EQUAL 0 OR NOT errors MATCHES "QUORVANE_UPDATE_PUBLIC_KEY is not a minisign public key")
        list(APPEND failures "accepted \"${key}\" (${result}): ${errors}")
    else()
        string(LENGTH "${key}" length)
        string(FIND "${errors}" "${key}" shown)
        string(REGEX REPLACE "[ \t\r\n]+" " " flat "${errors}") # CMake wraps its messages
        if(NOT shown EQUAL -1 OR NOT flat MATCHES "is ${length} characters long")
            list(APPEND failures "refused a key of ${length} characters without its length, or printed it: ${errors}")
        endif()
    endif()
endforeach()
foreach(key IN ITEMS "${secret}" "${encryptedSecret}")
    execute_process(
        COMMAND ${CMAKE_COMMAND} "-DQUORVANE_KEY_UNDER_TEST=${key}" -P ${CMAKE_CURRENT_LIST_FILE}
        ERROR_VARIABLE errors OUTPUT_QUIET)
    string(REGEX REPLACE "[ \t\r\n]+" " " flat "${errors}")
    if(NOT flat MATCHES "looks like a minisign secret key")
        list(APPEND failures "a secret key is not called one: ${errors}")
    endif()
endforeach()

# A real configure given a secret key, alone or anywhere in its value, fails without printing any of it, and
# leaves none of it in any file of the build folder, a reconfigure too. A piece of the secret is any 16
# characters of its key line, except those that are also in the public key file (a secret key line holds the
# public key) or are one character repeated.
file(READ "${QUORVANE_TEST_KEYS}/release-test.key" keyFile)
file(READ "${QUORVANE_TEST_KEYS}/release-test.pub" publicFile)
string(REPLACE "\n" "\r\n" keyFileCrlf "${keyFile}")
string(LENGTH "${secret}" _length)
math(EXPR _last "${_length} - 16")
set(pieces "")
foreach(at RANGE 0 ${_last})
    string(SUBSTRING "${secret}" ${at} 16 piece)
    string(SUBSTRING "${piece}" 0 1 first)
    string(REGEX REPLACE "[${first}]" "" rest "${piece}")
    string(FIND "${publicFile}" "${piece}" public)
    if(NOT rest STREQUAL "" AND public EQUAL -1)
        list(APPEND pieces "${piece}")
    endif()
endforeach()
# Whether `text` holds a piece of the secret (in hexadecimal when `hex` is set).
function(holds_secret text hex out)
    foreach(piece IN LISTS pieces)
        if(hex)
            string(HEX "${piece}" piece)
        endif()
        string(FIND "${text}" "${piece}" at)
        if(NOT at EQUAL -1)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

set(project "${QUORVANE_TEST_WORK}/key-project")
file(REMOVE_RECURSE "${project}")
file(WRITE "${project}/CMakeLists.txt"
     "cmake_minimum_required(VERSION 3.25)\nproject(KeyCheck NONE)\n"
     "set(QUORVANE_UPDATE_PUBLIC_KEY \"\" CACHE STRING \"key\")\n"
     "include(\"${CMAKE_CURRENT_LIST_DIR}/../UpdatePublicKey.cmake\")\n"
     "quorvane_check_update_public_key(\"\${QUORVANE_UPDATE_PUBLIC_KEY}\")\n")
# Each row: its name, then whether the build folder was first configured with the good key, then the value.
set(rows
    "the key line alone" NO "${secret}"
    "the whole .key file" NO "${keyFile}"
    "the whole .key file with CR LF" NO "${keyFileCrlf}"
    "a comment line and the key line" NO "untrusted comment: minisign secret key\n${secret}"
    "the public key line, a line break and the secret key line" NO "${good}\n${secret}"
    "the public key line, a blank and the secret key line" NO "${good} ${secret}"
    "a blank and the key line" NO " ${secret}"
    "the whole .key file at a reconfigure" YES "${keyFile}")
list(LENGTH rows _count)
math(EXPR _lastRow "${_count} - 1")
foreach(at RANGE 0 ${_lastRow} 3)
    math(EXPR _reconfigureAt "${at} + 1")
    math(EXPR _valueAt "${at} + 2")
    list(GET rows ${at} name)
    list(GET rows ${_reconfigureAt} reconfigure)
    list(GET rows ${_valueAt} value)
    file(REMOVE_RECURSE "${project}/build")
    if(reconfigure)
        execute_process(
            COMMAND ${CMAKE_COMMAND} -S "${project}" -B "${project}/build" "-DQUORVANE_UPDATE_PUBLIC_KEY=${good}"
            RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
        if(NOT result EQUAL 0)
            list(APPEND failures "${name}: the first configure with the public key failed: ${errors}")
        endif()
    endif()
    execute_process(
        COMMAND ${CMAKE_COMMAND} -S "${project}" -B "${project}/build" "-DQUORVANE_UPDATE_PUBLIC_KEY=${value}"
        RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
    holds_secret("${output}${errors}" NO shown)
    string(REGEX REPLACE "[ \t\r\n]+" " " flat "${errors}")
    if(result EQUAL 0 OR shown OR NOT flat MATCHES "(looks like|holds) a minisign secret key")
        list(APPEND failures "${name}: the configure (${result}) printed the secret or did not say what it "
                             "is: ${output}${errors}")
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES false "${project}/build/*")
    foreach(f IN LISTS files)
        file(READ "${f}" content HEX)
        holds_secret("${content}" YES kept)
        if(kept)
            file(RELATIVE_PATH f "${project}" "${f}")
            list(APPEND failures "${name}: a piece of the secret key stayed in ${f}")
        endif()
    endforeach()
endforeach()
file(REMOVE_RECURSE "${project}")
if(failures)
    string(REPLACE ";" "\n" failures "${failures}")
    message(FATAL_ERROR "${failures}")
endif()
