? V_RANDOM(, 1)
