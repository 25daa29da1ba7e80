# Makes folder TO an exact copy of folder FROM; when FROM is missing, TO is removed too.
file(REMOVE_RECURSE "${TO}")
if(IS_DIRECTORY "${FROM}")
  file(COPY "${FROM}/" DESTINATION "${TO}")
endif()
