kora_add_test(test_mscomm LABEL platform SLOW SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_mscomm.cpp LIBS kora_platform_serial)
kora_add_test(test_tdatacom LABEL platform SLOW SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_tdatacom.cpp LIBS kora_platform_serial)
