# The folders of the user's own where this program keeps or reads its files,
# and a listing of what they hold (every file and folder with its size and
# time of change), so that a test run can show that it left them as it
# found them. Used by sealed_test_run.cmake (before the run) and
# check_user_folders.cmake (after it).

# vorlane_user_folders(<out var>): the folders, from the environment as the
# user set it.
function(vorlane_user_folders out_var)
  set(home "$ENV{HOME}")
  set(folders)
  foreach(spec "XDG_DATA_HOME;.local/share;vorlane-wallet;ZcashParams"
               "XDG_CONFIG_HOME;.config;org.vorlane.wallet"
               "XDG_CACHE_HOME;.cache;zebra")
    list(POP_FRONT spec variable under_home)
    set(base "$ENV{${variable}}")
    if(NOT IS_ABSOLUTE "${base}")
      set(base "")
      if(NOT home STREQUAL "")
        set(base "${home}/${under_home}")
      endif()
    endif()
    if(NOT base STREQUAL "")
      foreach(name IN LISTS spec)
        list(APPEND folders "${base}/${name}")
      endforeach()
    endif()
  endforeach()
  foreach(variable VORLANE_GUI_CONFIG_DIR VORLANE_GUI_WALLET_DIR)
    if(NOT "$ENV{${variable}}" STREQUAL "")
      list(APPEND folders "$ENV{${variable}}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set(${out_var} "${folders}" PARENT_SCOPE)
endfunction()

# vorlane_user_folders_listing(<out var> <folders...>): one line per entry.
function(vorlane_user_folders_listing out_var)
  set(lines)
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS "${folder}")
      list(APPEND lines "${folder} absent")
      continue()
    endif()
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${folder}/*")
    list(SORT entries)
    list(PREPEND entries "${folder}")
    foreach(entry IN LISTS entries)
      file(TIMESTAMP "${entry}" changed "%Y-%m-%dT%H:%M:%S" UTC)
      set(size "folder")
      if(NOT IS_DIRECTORY "${entry}")
        file(SIZE "${entry}" size)
      endif()
      list(APPEND lines "${entry} ${size} ${changed}")
    endforeach()
  endforeach()
  list(JOIN lines "\n" text)
  set(${out_var} "${text}\n" PARENT_SCOPE)
endfunction()
