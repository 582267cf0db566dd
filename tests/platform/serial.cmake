kora_add_test(platform_mscomm_test LABEL platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/mscomm_test.cpp LIBS kora_platform_serial)
kora_add_test(platform_tdatacom_test LABEL platform SOURCES ${CMAKE_CURRENT_LIST_DIR}/tdatacom_test.cpp LIBS kora_platform_serial)
