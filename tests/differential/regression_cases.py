"""Networks on which the runtime once differed from the ncnn package, found
by the differential test (nn_differential.py) and kept in the source.

Each entry holds what nn_check reads from a case folder: the param text,
the weights and every input and expected output blob (base64 of their
little-endian float32 values), with the shapes and tolerances of the case's
manifest.  run_regression_cases.py writes them out as case folders and runs
nn_check on them; its --entry option prints a case folder that the
differential test kept as an entry for this list.
"""

CASES = [
    {
        'case': 'padding_reflect_channels',
        'description': (
            'Padding, reflect type, 2 channels before and 1 after: the added channels '
            'mirror the edge channels (differential test network 948921-1714)'
        ),
        'param': (
            '7767517\n'
            '2 2\n'
            'Input in1 0 1  in1\n'
            'Padding padding3 1 1 in1 t2 0=0 1=0 2=2 3=1 4=2 5=-0.8010925630956411 7=2 8=1\n'
        ),
        'weights': None,
        'inputs': [
            {
                'name': 'in1', 'dims': 3, 'w': 4, 'h': 2, 'c': 6,
                'data': (
                    'OOyov+x82r8GYyM/0+vev/Pqe77qKa2+v1tRvyeKmb/SoNE/kEqmv8wHnj91u5U+bhdpvwtD'
                    'Xj5z1+g+AUU7vk6sUj9KylS8AVfkvtjg1j7xgM2/h5VgvyeOhb7tZiY/ZIkDPozJrT9o/6Y+'
                    'lTm+vxfz6T9baty/eyfvv0jAir+rmhu/X3xDP0WFED/DlFE9SmC1P5dUvTua7Xg/6HeYPtve'
                    'cj/fO7g/XPWzP3aM5z4I1SK8C9ruPoQkqL+wKim/'
                ),
            },
        ],
        'outputs': [
            {
                'name': 't2', 'dims': 3, 'w': 7, 'h': 2, 'c': 9,
                'max_abs_value': 1.8683923482894897,
                'tolerance': {'suggested_max_abs': 0.000186839234828949},
                'data': (
                    'AVfkvkrKVLxOrFI/SspUvAFX5L7Y4NY+AVfkvieOhb6HlWC/8YDNv4eVYL8njoW+7WYmPyeO'
                    'hb7MB54/kEqmv9Kg0T+QSqa/zAeeP3W7lT7MB54/c9foPgtDXj5uF2m/C0NePnPX6D4BRTu+'
                    'c9foPgZjIz/sfNq/OOyov+x82r8GYyM/0+vevwZjIz+/W1G/6imtvvPqe77qKa2+v1tRvyeK'
                    'mb+/W1G/zAeeP5BKpr/SoNE/kEqmv8wHnj91u5U+zAeeP3PX6D4LQ14+bhdpvwtDXj5z1+g+'
                    'AUU7vnPX6D4BV+S+SspUvE6sUj9KylS8AVfkvtjg1j4BV+S+J46FvoeVYL/xgM2/h5VgvyeO'
                    'hb7tZiY/J46Fvmj/pj6Mya0/ZIkDPozJrT9o/6Y+lTm+v2j/pj57J++/W2rcvxfz6T9baty/'
                    'eyfvv0jAir97J++/RYUQP198Qz+rmhu/X3xDP0WFED/DlFE9RYUQP5rteD+XVL07SmC1P5dU'
                    'vTua7Xg/6HeYPprteD9c9bM/3zu4P9vecj/fO7g/XPWzP3aM5z5c9bM/hCSovwva7j4I1SK8'
                    'C9ruPoQkqL+wKim/hCSov0WFED9ffEM/q5obv198Qz9FhRA/w5RRPUWFED+a7Xg/l1S9O0pg'
                    'tT+XVL07mu14P+h3mD6a7Xg/'
                ),
            },
        ],
    },
    {
        'case': 'padding_replicate_channels',
        'description': (
            'Padding, replicate type, 1 channel before and 2 after: the added channels '
            'copy the edge channels (differential test network 948921-3955)'
        ),
        'param': (
            '7767517\n'
            '2 2\n'
            'Input in1 0 1  in1\n'
            'Padding padding3 1 1 in1 t2 0=0 1=0 2=0 3=0 4=1 5=0.7407653935272631 7=1 8=2\n'
        ),
        'weights': None,
        'inputs': [
            {
                'name': 'in1', 'dims': 3, 'w': 7, 'h': 6, 'c': 4,
                'data': (
                    'X79tvxM6gD/GDdY/QNELv7ZEXL8UmL8/FarQvvB87754V7I/dQ3xvvFr6T8NwLI//TnqP8qk'
                    'Dz/w9WU+L4TsPzZ/yr9EqkA/iCBIP+Bl4T7QtoU/Q0PBP5Ki/74PZOo+NFerPgv5Jb+bRZE/'
                    'Fe7hP00n67/70d6/dF5ZPX+2VL+uLtU/yi1uPqxlPL+P45Y/0T7oP7SoDD2V+LC/TeeCPxkT'
                    'ob5CfTk/OuqJPq1BFT1bdqg/4GbuP/IkvL+Ve8y/50/8vVvmxb+opl6/Ttg+v2BxmDsyZYe/'
                    'jldlPxa7ur9W75W//Qs5PkaEur+yXTG/J5FnP4DmRL9sczy+YWfmvt6ikj6Lmhe/+wmNv7ge'
                    'Gz9Muv+/Y7H4P4AGtD/4y4y+E6LEPUMazb7AsIE/bkKev8d4a79s4PW/gmehPyEiyb+FKaI+'
                    'P4WOP8SPqD+6hig8mnqbvyLMDb8MA8i/ECD4v4NS7z4YNcW/lkXZP/uF3z6wX6G/FtgBP9aQ'
                    'sz87J30/FAtlv6Aec78lTuQ/tnfyP/8cXb/+HtI+9gRTPvuK3b9vfhC/12oEvGC/vD+/cHo/'
                    'gB/ePuR3gb9i7KS/vSKCP7p/Pj/QmDS/5r3jv39ewb9oHQm/HMtQv8L7sb+8cJG/AI3zP+Bo'
                    'gL3gTmU/119aP6Jq4j85j64/luv0v300UT5MRJW/0jJsP9X7gj/3gHc/YijmvzrBnj9yzum/'
                    'SsUEvyd64j6dhEW/k037P7xJ2D0t9um/uGyWPzTCaj8ggPw9Rkvdvxw1NL4dq+o+BABkP3GL'
                    'qb+2dFq/MXe8v1zEM7/MrMe/8Mwov7rI6b5V+x0+By1Gvwtb57/8WKS9V9JmvySpZT85GWS/'
                    'kwaQP+4Orj5J6Rc/3j7ZvysbDj8anwY8'
                ),
            },
        ],
        'outputs': [
            {
                'name': 't2', 'dims': 3, 'w': 7, 'h': 6, 'c': 7,
                'max_abs_value': 1.9978728294372559,
                'tolerance': {'suggested_max_abs': 0.0001997872829437256},
                'data': (
                    'X79tvxM6gD/GDdY/QNELv7ZEXL8UmL8/FarQvvB87754V7I/dQ3xvvFr6T8NwLI//TnqP8qk'
                    'Dz/w9WU+L4TsPzZ/yr9EqkA/iCBIP+Bl4T7QtoU/Q0PBP5Ki/74PZOo+NFerPgv5Jb+bRZE/'
                    'Fe7hP00n67/70d6/dF5ZPX+2VL+uLtU/yi1uPqxlPL+P45Y/0T7oP7SoDD2V+LC/TeeCPxkT'
                    'ob5CfTk/X79tvxM6gD/GDdY/QNELv7ZEXL8UmL8/FarQvvB87754V7I/dQ3xvvFr6T8NwLI/'
                    '/TnqP8qkDz/w9WU+L4TsPzZ/yr9EqkA/iCBIP+Bl4T7QtoU/Q0PBP5Ki/74PZOo+NFerPgv5'
                    'Jb+bRZE/Fe7hP00n67/70d6/dF5ZPX+2VL+uLtU/yi1uPqxlPL+P45Y/0T7oP7SoDD2V+LC/'
                    'TeeCPxkTob5CfTk/OuqJPq1BFT1bdqg/4GbuP/IkvL+Ve8y/50/8vVvmxb+opl6/Ttg+v2Bx'
                    'mDsyZYe/jldlPxa7ur9W75W//Qs5PkaEur+yXTG/J5FnP4DmRL9sczy+YWfmvt6ikj6Lmhe/'
                    '+wmNv7geGz9Muv+/Y7H4P4AGtD/4y4y+E6LEPUMazb7AsIE/bkKev8d4a79s4PW/gmehPyEi'
                    'yb+FKaI+P4WOP8SPqD+6hig8mnqbvyLMDb8MA8i/ECD4v4NS7z4YNcW/lkXZP/uF3z6wX6G/'
                    'FtgBP9aQsz87J30/FAtlv6Aec78lTuQ/tnfyP/8cXb/+HtI+9gRTPvuK3b9vfhC/12oEvGC/'
                    'vD+/cHo/gB/ePuR3gb9i7KS/vSKCP7p/Pj/QmDS/5r3jv39ewb9oHQm/HMtQv8L7sb+8cJG/'
                    'AI3zP+BogL3gTmU/119aP6Jq4j85j64/luv0v300UT5MRJW/0jJsP9X7gj/3gHc/YijmvzrB'
                    'nj9yzum/SsUEvyd64j6dhEW/k037P7xJ2D0t9um/uGyWPzTCaj8ggPw9Rkvdvxw1NL4dq+o+'
                    'BABkP3GLqb+2dFq/MXe8v1zEM7/MrMe/8Mwov7rI6b5V+x0+By1Gvwtb57/8WKS9V9JmvySp'
                    'ZT85GWS/kwaQP+4Orj5J6Rc/3j7ZvysbDj8anwY8luv0v300UT5MRJW/0jJsP9X7gj/3gHc/'
                    'YijmvzrBnj9yzum/SsUEvyd64j6dhEW/k037P7xJ2D0t9um/uGyWPzTCaj8ggPw9Rkvdvxw1'
                    'NL4dq+o+BABkP3GLqb+2dFq/MXe8v1zEM7/MrMe/8Mwov7rI6b5V+x0+By1Gvwtb57/8WKS9'
                    'V9JmvySpZT85GWS/kwaQP+4Orj5J6Rc/3j7ZvysbDj8anwY8luv0v300UT5MRJW/0jJsP9X7'
                    'gj/3gHc/YijmvzrBnj9yzum/SsUEvyd64j6dhEW/k037P7xJ2D0t9um/uGyWPzTCaj8ggPw9'
                    'Rkvdvxw1NL4dq+o+BABkP3GLqb+2dFq/MXe8v1zEM7/MrMe/8Mwov7rI6b5V+x0+By1Gvwtb'
                    '57/8WKS9V9JmvySpZT85GWS/kwaQP+4Orj5J6Rc/3j7ZvysbDj8anwY8'
                ),
            },
        ],
    },
    {
        'case': 'bias_1d',
        'description': (
            'Bias on a 1-D blob: bias[0] on every element (differential test network '
            '948921-1364)'
        ),
        'param': (
            '7767517\n'
            '2 2\n'
            'Input in1 0 1  in1\n'
            'Bias bias3 1 1 in1 t2 0=1\n'
        ),
        'weights': 'ky/Avg==',
        'inputs': [
            {
                'name': 'in1', 'dims': 1, 'w': 2, 'h': 1, 'c': 1,
                'data': '39jbv9k+Qj8=',
            },
        ],
        'outputs': [
            {
                'name': 't2', 'dims': 1, 'w': 2, 'h': 1, 'c': 1,
                'max_abs_value': 2.092918872833252,
                'tolerance': {'suggested_max_abs': 0.0002092918872833252},
                'data': 'YvIFwB9OxD4=',
            },
        ],
    },
    {
        'case': 'bias_2d_rows_like_size',
        'description': (
            'Bias on a 2-D blob with as many rows as biases: still bias[0] on every '
            'element (differential test network 948921-141)'
        ),
        'param': (
            '7767517\n'
            '2 2\n'
            'Input in1 0 1  in1\n'
            'Bias bias3 1 1 in1 t2 0=3\n'
        ),
        'weights': 'ebeMvZ+gDz+0SkM+',
        'inputs': [
            {
                'name': 'in1', 'dims': 2, 'w': 4, 'h': 3, 'c': 1,
                'data': '2EgZvz+Cxb92xQ2/MsnRP6Y0ob6txi4/p8bTvyliCj2ZoZQ/5eJtv8uj7b+xJ4s/',
            },
        ],
        'outputs': [
            {
                'name': 't2', 'dims': 2, 'w': 4, 'h': 3, 'c': 1,
                'max_abs_value': 1.925270438194275,
                'tolerance': {'suggested_max_abs': 0.0001925270438194275},
                'data': 'x98qv7dNzr9lXB+/uv3IP4RixL6+Lx0/H5Lcv8kMD70h1os/1Hl/v0Nv9r85XII/',
            },
        ],
    },
    {
        'case': 'bias_2d_rows_unlike_size',
        'description': (
            'Bias on a 2-D blob with more rows than biases: bias[0] on every element '
            '(differential test network 948921-1494)'
        ),
        'param': (
            '7767517\n'
            '2 2\n'
            'Input in1 0 1  in1\n'
            'Bias bias3 1 1 in1 t2 0=3\n'
        ),
        'weights': 'sYMpP89ZLb+/Qno/',
        'inputs': [
            {
                'name': 'in1', 'dims': 2, 'w': 3, 'h': 8, 'c': 1,
                'data': (
                    '6CDhP8ha6b9d1To/i8avv8dO5j+rhv4/os7kPuT95D8yKZY/1VqiP+0S+j6i3su/hzAIPn19'
                    '9r9nDPa91XLFPzvuFL/MLLK+AGbhvwCsqD/VL2m+BguQv+WWqT/ccsw/'
                ),
            },
        ],
        'outputs': [
            {
                'name': 't2', 'dims': 2, 'w': 3, 'h': 8, 'c': 1,
                'max_abs_value': 2.6506505012512207,
                'tolerance': {'suggested_max_abs': 0.0002650650501251221},
                'data': (
                    'YPEaQPCYlL+HLLI/ZQk2v1CIHUBCpClAgfWNP97fHEAK6+o/rhz3P5RGkz+TOW6/049LP6S7'
                    'ob8kwgo/VxoNQLCrpD2W2qA+KKSMv9ht/T94b94+tiTtvr5Y/j9amhBA'
                ),
            },
        ],
    },
    {
        'case': 'crop_end_minus_233',
        'description': (
            'Crop of a 3-D blob, start -5 and end -233 (to the end) on h (differential '
            'test network 948921-2042)'
        ),
        'param': (
            '7767517\n'
            '2 2\n'
            'Input in1 0 1  in1\n'
            'Crop crop3 1 1 in1 t2 -23309=1,-5 -23310=1,-233 -23311=1,1\n'
        ),
        'weights': None,
        'inputs': [
            {
                'name': 'in1', 'dims': 3, 'w': 8, 'h': 6, 'c': 3,
                'data': (
                    'JFLgP3RbwT9L7hW/WNrDv6qrij8vvzu/2pVOP+dYj752Gtu/+50qP40kOj9pUoy/cQKovq0O'
                    'S7/O1aW/IoakPySxMz81sau+KPJwv1Mifz+pZw+/HAaDPnkpoL+wnZm/kzysv3vApD7NTCE/'
                    'pGrrvvcANr8E7uM/7Rbkv4GG6j5RyF4/oLX3PZ5j7z9S+ec/JmrGP/zhmr/9c4q/4OLwv9iq'
                    'BT7sOZQ/ypD9P3gqT7/22b4/emPSv3A98b+Df3C+8O8xvqjadr8/eNs/SRmMP621WT3XSa8/'
                    '5m+fPp4bjT/UIIg+1/7/Pw8u+T87uYY/zTnhv1goQT7xbEI9sq8RPy4g/T5cDC0/sDWuP1dF'
                    'ob+pu8G/AGfrPyK0ij/dyJw/jR2jv7aeAz/CETM9L+89vyJx1z8J/qq//j2bP6/B6L18N2E/'
                    'EWcpPhM65z8JW0u/t2QeP7Zx3z8y6I49GrjdvxleYr/q7OG/n/nbPxek6z+INCi/nVYFv58G'
                    'fr9di7O/Rffov1UNnT7Gj4Q/XOcQv5stt79FpdA+xxKdP0pKoT+/T6A+WvHPPzH+uL84AuA/'
                    'fPZCv9GCwD+Mv6E/eFk7P1wlWT9Q48q/EDCnP6jPoz6uD7O+Jw9xPiqBID+QbtK/x7bXP2RP'
                    '273vdCy/f4z4P8JK/797wcw/sGZzP0Fejb9rfXK/HP0zPzyWHD8BIWA/76uuP5Ugzr8rnmA/'
                    '13jwv4Zs3r8QKYY/2oDEvu0lU7+Ll0y/+1h4v6Dy8z7e6PU+'
                ),
            },
        ],
        'outputs': [
            {
                'name': 't2', 'dims': 3, 'w': 8, 'h': 5, 'c': 3,
                'max_abs_value': 1.9999645948410034,
                'tolerance': {'suggested_max_abs': 0.00019999645948410035},
                'data': (
                    'dhrbv/udKj+NJDo/aVKMv3ECqL6tDku/ztWlvyKGpD8ksTM/NbGrvijycL9TIn8/qWcPvxwG'
                    'gz55KaC/sJ2Zv5M8rL97wKQ+zUwhP6Rq6773ADa/BO7jP+0W5L+Bhuo+UcheP6C19z2eY+8/'
                    'UvnnPyZqxj/84Zq//XOKv+Di8L/YqgU+7DmUP8qQ/T94Kk+/9tm+P3pj0r9wPfG/g39wvtQg'
                    'iD7X/v8/Dy75Pzu5hj/NOeG/WChBPvFsQj2yrxE/LiD9PlwMLT+wNa4/V0Whv6m7wb8AZ+s/'
                    'IrSKP93InD+NHaO/tp4DP8IRMz0v7z2/InHXPwn+qr/+PZs/r8HovXw3YT8RZyk+EzrnPwlb'
                    'S7+3ZB4/tnHfPzLojj0auN2/GV5iv+rs4b+f+ds/F6TrP4g0KL+dVgW/nwZ+v12Ls7+/T6A+'
                    'WvHPPzH+uL84AuA/fPZCv9GCwD+Mv6E/eFk7P1wlWT9Q48q/EDCnP6jPoz6uD7O+Jw9xPiqB'
                    'ID+QbtK/x7bXP2RP273vdCy/f4z4P8JK/797wcw/sGZzP0Fejb9rfXK/HP0zPzyWHD8BIWA/'
                    '76uuP5Ugzr8rnmA/13jwv4Zs3r8QKYY/2oDEvu0lU7+Ll0y/+1h4v6Dy8z7e6PU+'
                ),
            },
        ],
    },
    {
        'case': 'crop_end_zero',
        'description': (
            'Crop of a 1-D blob, start 3 and end 0 (the end) (differential test network '
            '948921-2527)'
        ),
        'param': (
            '7767517\n'
            '2 2\n'
            'Input in1 0 1  in1\n'
            'Crop crop3 1 1 in1 t2 -23309=1,3 -23310=1,0 -23311=1,0\n'
        ),
        'weights': None,
        'inputs': [
            {
                'name': 'in1', 'dims': 1, 'w': 4, 'h': 1, 'c': 1,
                'data': '9Mhav4vuhb4owBo8WZ/wPw==',
            },
        ],
        'outputs': [
            {
                'name': 't2', 'dims': 1, 'w': 1, 'h': 1, 'c': 1,
                'max_abs_value': 1.879862904548645,
                'tolerance': {'suggested_max_abs': 0.00018798629045486452},
                'data': 'WZ/wPw==',
            },
        ],
    },
    {
        'case': 'crop_ends_zero_and_minus_233',
        'description': (
            'Crop of a 2-D blob on two axes, one given as -1, ends 0 and -233 '
            '(differential test network 948921-3175)'
        ),
        'param': (
            '7767517\n'
            '2 2\n'
            'Input in1 0 1  in1\n'
            'Crop crop3 1 1 in1 t2 -23309=2,1,5 -23310=2,0,-233 -23311=2,0,-1\n'
        ),
        'weights': None,
        'inputs': [
            {
                'name': 'in1', 'dims': 2, 'w': 8, 'h': 2, 'c': 1,
                'data': (
                    'aPTnP1UJRT+dIt8/Qp5UvrBTJT+VgJe/vyLQvpDC4T/YLo+/bxkevzmT6z3B2Z4+03jTv1kg'
                    'wD9JwQm/LSopvw=='
                ),
            },
        ],
        'outputs': [
            {
                'name': 't2', 'dims': 2, 'w': 3, 'h': 1, 'c': 1,
                'max_abs_value': 1.50098717212677,
                'tolerance': {'suggested_max_abs': 0.000150098717212677},
                'data': 'WSDAP0nBCb8tKim/',
            },
        ],
    },
    {
        'case': 'inner_product_one_row',
        'description': (
            'InnerProduct on a 2-D blob of one row whose width is num_input: a 2-D output '
            '(differential test network 948921-1782)'
        ),
        'param': (
            '7767517\n'
            '2 2\n'
            'Input in1 0 1  in1\n'
            'InnerProduct innerproduct3 1 1 in1 t2 0=6 1=0 2=6\n'
        ),
        'weights': 'AAAAAGy6bD4SN04/NwZHv6UXoj1+Equ+r2tnvw==',
        'inputs': [
            {
                'name': 'in1', 'dims': 2, 'w': 1, 'h': 1, 'c': 1,
                'data': 'M8fWPw==',
            },
        ],
        'outputs': [
            {
                'name': 't2', 'dims': 2, 'w': 6, 'h': 1, 'c': 1,
                'max_abs_value': 1.5168484449386597,
                'tolerance': {'suggested_max_abs': 0.00015168484449386597},
                'data': 'CpzGPn8CrT8P+qa/5f0HPpOGD78XKMK/',
            },
        ],
    },
    {
        'case': 'inner_product_one_row_leaky',
        'description': (
            'InnerProduct with leaky ReLU on a 2-D blob of one row: a 2-D output '
            '(differential test network 948921-288)'
        ),
        'param': (
            '7767517\n'
            '2 2\n'
            'Input in1 0 1  in1\n'
            'InnerProduct innerproduct3 1 1 in1 t2 0=2 1=0 2=6 9=2 -23310=1,0.313917858526414\n'
        ),
        'weights': 'AAAAAJQVOr5Smog+kZaePl7nsb53EeQ+wSsHPw==',
        'inputs': [
            {
                'name': 'in1', 'dims': 2, 'w': 3, 'h': 1, 'c': 1,
                'data': '2CHAPw357L6MyM6+',
            },
        ],
        'outputs': [
            {
                'name': 't2', 'dims': 2, 'w': 2, 'h': 1, 'c': 1,
                'max_abs_value': 0.2953905463218689,
                'tolerance': {'suggested_max_abs': 0.0001},
                'data': 'MZcnvm49l74=',
            },
        ],
    },
    {
        'case': 'prior_box_width_from_image',
        'description': (
            'PriorBox with image_width -233 (from the image blob) and image_height given '
            '(differential test network 948921-3806)'
        ),
        'param': (
            '7767517\n'
            '3 3\n'
            'Input in1 0 1  in1\n'
            'Input in2 0 1  in2\n'
            'PriorBox priorbox4 2 1 in1 in2 t3 -23300=2,14.925841164342138,25.511054811465005 -23302=2,1.5,3.0 3=0.13935721148273963 4=0.14132486540089206 5=0.25116306576206004 6=0.11697930344241124 7=1 8=0 9=-233 10=102 11=7.664737734674874 12=9.816834276680162 13=0.0 14=0 15=0\n'
        ),
        'weights': None,
        'inputs': [
            {
                'name': 'in1', 'dims': 3, 'w': 4, 'h': 2, 'c': 2,
                'data': (
                    'u05vP6fp6r4Cu1K/Op55P6PJuL+4xYE/1/L7vzaQ3r44Y1u/mTqBP69Dqb/81Ye+kTGlP9BR'
                    'n7+aaNO+GLW/Pw=='
                ),
            },
            {
                'name': 'in2', 'dims': 3, 'w': 24, 'h': 61, 'c': 1,
                'data': (
                    'TBcuv9g/tz2YIrs/JXNwP3B3Gj9IQ6w/hp0Zv4xUUb/bqSO/o3SiPyd+Hb+TXD4/CxvNv7p4'
                    'lj8vFjO/+3YeP6mrmD8Mg68/tV6Rv2Pp2b81/pS+EP3Jv/xIAj/G26Q+fp0RP73PMz7fA/o/'
                    'Hm3jP0F3/T8iJfG/crMtPVph7r8GK42/9Lt7PtLb470GU0a/vtAyP1Wg1r9GJZc/FMO4PgKP'
                    'Sj9BAau/dU+avSwI7r/NAOG/AJncvk7D1b/5UOO/E6fHP8Mdjr9b1tI/Kt0MP4IZ7D9I2W8/'
                    'l5dZvw4QKD+lUI2/2OzXvmbjhr9ky+g/e9GOPqHWjr884tY/FZ3bv2Prkz67640/FQ80vzac'
                    'zr0rDEo/gCdbv4X2yj/kAZI/NN9Dvxib5j/uzeK+LspVPkOQxD94rhe/lReYPlfpub+Hd9A/'
                    'z2RvvxTI4j/VFse/3fcyPzAItD4Ui0Y/m6OKv7N2HT/Kx4U+R8ILP7+5j79RZ72/Cr9sv7fq'
                    'hr8oWa0/4W7sv9iRIj+0bbs/z7/1P01YyL9rm8y/oCXbP864izw6cRQ/lfmtvww53r0aDb6/'
                    'nuOwP8E8yj+ky7M/QC9NPxsaWL/TDLc9BkQtvrH3Ir+OiIa/b3uev7xFxD5k2na/CfTgP6Qc'
                    'Pb/cfbe+iofUvhXnnT8U19W+ltyvveIhvT94Fau/cLEwv1A67r/s87Q/ZEDIP43+/z/lDHw/'
                    'l3TWP/6Z4b+QORy/hh7bPYygJL/by/g/Czkov/08sb9KN1U/1K2Mvkz+bj+YbeM/YNTUv24L'
                    '9r/4RbU//6qpvxteLj6NGMw+synuv5tY378tILq/+TCvvxlb+D8N5OG/R1YrP6FEor8ygDM/'
                    'eTbAv+nYpz+xxGw/Y7TCvpAGsD6wria/1xLIvgwOFr9pqqW/xQ2Hv2YFez9oACC++BtMP3qQ'
                    'zr/ikpI/r9lrP/IPYT+QQ9K/ych5vxaIlz9Snv8/JMTdP5HdfL9xO6s/X8PZvyxc0L9CJYY/'
                    'QJk2P5rwQb9AMAC/kcfTvjn9Tj2BX7g+M4FyP7fjTj/laEG/JVyPvwN+wL/Zo16/6xe+v1BE'
                    'oz9ybvo/czSbP8FBl75PY8Q/N6+vPb4nrb2aFz0/KiNXPq0x4D68XKI/R1RFv2BJXD+j+cU/'
                    'xIJWP0X4eb+QW6k/G3w1vgG4jb4Sl1K/QvGhv5UKkT82Utg/e4fnv0kh+D8lqRU+lJ8Tv8aL'
                    '7b/qOse/p9rGv581gz84N8A/U+ukv25ZLj/vSsi/fgYLvzMi0b84e8K/IH4pP83vnj95UIG/'
                    'njcivv2rqD+5T1q/tM4TP9pl1b/pdco+NI0iPyMuNL8EYS2/yDnTvlwswr9wt3a/C3uavinD'
                    'n72AIgm+/J6nvz1ORz+l0mw/TLLqv9fajr66xQ+/LZLsP0BIcT9T1dG/R33vPwg83j6wz6o/'
                    'CL1EP91L4T/bNMm/+eWivwO8rb9SQiW/rkq/P26Ceb9oKxG/vekTPxRvu7/x2LU/1AY4PyUn'
                    'ET/1ytu+exlfv07trb9CGRO/1/RUPytApr+XVes+v8b5vydNt7/G5qO/ECTQvkmHoz0hORI+'
                    '0SHNv/61pz8DbNi/pAfbv5ziozzSUsc/xmKHvy+jir8MlJC/loSSP9Nwtj2kbZ0/nL+IPyTe'
                    'wL0IYfM/xhG/v/gK/7/qUIe/jaLSP1XEsL9X91E9CYL9P/XjXL46XLM/rqq/vmk9xj/0w/m/'
                    'GP0OP67h6L8yFM0/gi34vxC41D9YBuU/y0/LPo3EiL1c12O/b8aKv9zkuL+C240/HcoXP9cu'
                    '+T+Hmsw/UXyYv1DGsT9j0vi96qfRP1T0XD8CTrY/7BhbP5wcHr4wptq/rK/RPyj507/2seo/'
                    'Zy0GPzTi5b6zspA+G0JfvlTtzz+499O/X+X0v/1F+z4fCcy/KxYGP9lWGL/vtpM/4te/vyk0'
                    'uD8799+/IMLbP0mAhT9NoDu/+yMcP8uvZT+CHCg/MDWNP0hW9z9fOdA+AAVOP99Qfb/Yi8G9'
                    '8FyBP5GUTL8tbgA+Kd2rPne91L8PLlW/0ATMPrZTZD9OM++/ouJKvxvUrr+N7u2/0wT3P4gu'
                    'WT8coOe9PY2Ev84b7D0ClC6/SwidPhfF0z+Cro+/7hzWPh9YtT++X4K/2yPqv0JTZ7z2YBg+'
                    '8dXxPybs/r3tI3Q/4zsEv1mHE76gdPi/WqZ7P4Kl9z/Qj+k/ucKCPuwSOr78QLg/g4eGPqSR'
                    'B75afvU+fkHtvn439b/3at6/2682v9FepT1P2bw9vCzMP4kg07/zf+c/UYuHv7dt3z9gCC8/'
                    'Vogfv48I7T/sS42/nqqkvUKy9T8tNZQ9Y7IIvt8Hxj9dFuE+90uovxeQzT+bH8q8LDAIv47L'
                    'Uz9rgNq/PQLWPkZhnL5cAlO++diWP9cXrL+M/Ti+y839P2EIfT9doYQ/dCx8P5fQPD+nz7w/'
                    'M8CfPOqe/b5DyOy/RVlov4z3TL+WCWO+CLs8vp3WXj/LB/a/GG6vP4ialL9oXcq9P8avvzeL'
                    'yj9tbem/egY8PvCfUT1RaNq+VMGBP7kK8T5we54/HpMcP/Qtmb9m4RK/WSTnvuXTur+bcOq/'
                    '9hzOPX4uVL80X1+/RhXoP2V2jb+TKpi/x4TXv8XqHr4xl3M/bUD2v92ewL+rvBW/XVaPP0N/'
                    'sb9RqIe/bxbSv+jIij8Ko/w/VQfgvqXqzT9PK0O+/j9EPucWsT//w9e92syaP8Wpgz/pW7Q/'
                    'RdjnP7TEpb9wWzg/ST4+PoXqcz8fSTK+IesuPuCrs79wsdC+jg7RPtqhPD82FNM9WuLcv/dX'
                    '0T8UR5k/hbuPP5vhnj1X3Za/YTw/PudIqb9/3WC/iFPxv0K91r6S1+c//7xyv82Mgr/Cg94/'
                    '1cT4P1lxuD9sPUq/zBWAvVQw+T7QoMK/xoIqP1FCyr7FwLC/su0sv3Abqr8xS90/9k/5v4m9'
                    'Rb+v5/a/ZQ/mPvAct7/OAq6+sU3yPkaCSD88A5k9BvMoP1YsJL+iUQG/rO0qPx0md79Vf/a/'
                    'xwj7P0obXT8G3wa/++/nv5QprLzT0nW/Qh3Wv7DZhL9guos/klf1voRwNr8oZ8+/pCzjP/19'
                    '+7yTFpu/rZThPosVir8ghNa/12/aP+J5979i1cQ/pmLXP9+LIj3wt6G/m/DiPxEqrL/wW1g/'
                    '0XPwPjvrST6X/PA/b7epv8oraL/U4es/p07ev6NZ2T3m1b4+ojKlviFOr7938tM/+FOxv11g'
                    'wT7DESo/Ug6MvfcTBz7DKp2/zM5RP66Zrr2FhIO/yqy4vvJipT8fd8M+3ZwIPuxkGT/K39E+'
                    'avF8v6oZuj9kpV0/Xe3mvxNdmb/NMvq//r/cv/pWej8Pd8E/vqMhvuRzDD/Huuw/rdcCv55j'
                    'bT7i096+5YtyPS0dxb9Fffy/Se/dP/Usg75gv2m+AZ+sPiZidz61RhU/A0MDvzX2QD/74Tw/'
                    'Jjj/vyeIMj8xkYe/EKgxP7en9T9CMOE/3OzdPuDbab+8DqG/3NnHvVylbD8+TQM/cYGsPzb/'
                    '0j+eopM/PfjIv8DVQz95Qys/H/7Zv9vCmL+6acY/kau4Pzy5Oj/c+Eq/+6BOv/Iwnr8y4dW/'
                    'K/vnv9BZmb/ErD2/ybo1P+kyD7/F6e++oULIvz1eLz8H3pW/lGPCPyI5ED8KizU/DLUNPwKd'
                    'iz+BPqO+SaL4PzSLI7/HjP2/gymhPrb1jT+u6OM/3r74v+PusD9yCeU/h6yDv3Fvaj6DHf6/'
                    '0I3UP1fNor+QO54/Jpk/vrJGr79L0yq+9DC8v8e5+D+OIvE/u+W9P2GPsD+lsda/AndbPywV'
                    'G71GD7g+gOrlPXrWxL9RRkO/3iVYv9Wkhr/qYVs+g0jHP24pnr+Tnd2/8MJmv++f7r4roiM8'
                    'kmwKPzV2D78YI3a/HCKbP5xq0D8vRuc/UwG/vzXQUj6Nq5M/U5u7v+jYYT5G1de/07Xfvj6K'
                    'Vz9sXvy9h5KGv6Hm3D73jw4/H8yOv9Bdw77uwBc+Nk3XvxKnJz4kw40/Jhv4v1Kvor8nTaM/'
                    'xIQpvYPnIT81W0K/ZtvBP1Gmvb97yJ+/gHgjvsN9q7+Z884/VcSKvgYV4b/Vm0S/Go89v+I+'
                    'ML9LLCe+A8n3v5oFtr+DDs6/a7iOv1OJtz79tcw+Ic+OP7UnR74y6vW/SNaKvuGr1b52pEk/'
                    'ZCMGv7Xmrr+qu8Y/ojz+PzC9er+dhfi/TiuDPwDVtr8hOj4/swfwPw6hw7/PcvA/AJuqu/yc'
                    'XL9pcJm9wkfav01uFb7E9pW/+/Wqvx13zr2rQ9i/XGTwv737nT8MTLM+uriAP0Gxgb6to5G/'
                    '0A7nv90sLb+2UdE+f3h7vwSUjT+wv6I/gU6pv6na9z2sJJo/v6ZfvwrfUr9bBbc8cXAyv8O8'
                    'z77h2GO/iTxzv2aI6j8b5kY/ubl3vzgRrT+Hwua/owPFPnl4IL5TIOY/sIaaP5lt+758cS2/'
                    'bwKyvxh6wr9ta30/bx/4v+rtbT82Gak/6n6hvmhYlj8FF62/9dS3v/xdGb+5FMW/RKYfPu1S'
                    'or97t80/qly0OlpwvT22u72/NfbEvvXx0j+7Hpa9mSYbP/3VEL5AO4o/pkL4vf9Wiz/FfOy+'
                    'AOShPS+Y8z2eOa6/V3+6v65iNj8om+e/cN3JPkr4gD4/bS0/EeKEP1aK6b1LK/W+S1snPSeB'
                    'pj+jNl8/q7g5v1QSv75yOjA+GfKYvqXpQD9L5ui/bdfHv78+KD+kAXw/VpFlvwxovD/Ukk+/'
                    'thK9P95aqT+/0Pg/AiaDPmnizz9Flne/0HOcv3zqrT/Z28A+2+u2v4ee8b4e+78/m3x4vyNj'
                    'Fr57+te+mU+YvySXvb99t9Y/EiqvPwcX0r5Xy3Y/bnHNP3p06D8f3/29fR7yPnBK/r+AxJe/'
                    'HtsTvxi/5j9C4J4/Ro+yv0HrfL7yTWg9FKzUP3AD4b5vvtE/xdCrP9fA4j9bos6/JQXiP4+n'
                    '/r6mXTu/P0EAv66Na75+gNe/AL0fv3B4p79fVTw+bKwXv9c4lz+aGcK/3K6vP/Frbj+/GjM/'
                    'gYqTP3XFHj9PFf4/af/iv5cFnD+0Pbu/ZE/Uvxuh2j9H+Ru+k1PUP0/VgD99LEc/UiD1P4lY'
                    'Sz9rA9w/TEcTPzDYC78mwcW/68dlPZEBsr+z77Y/EoGcv+m8y7+nyBY/gIOZv4ML67/fn5Q/'
                    'K+D5vwgqyT8SXR8/MMTbvhvmYr+meYc+InMIPwScHj905TS+g/GjvyUKub4GDOq9Wev1vzOX'
                    'mr/ER/S/cGDSv1SYRD24F7E/+ih1v0svpr9Byeg+zYuHvsL+yj98Bbo/SyOMPnVrcj8Onks/'
                    'aYzdv5uIBz3KEv4/FCzFv7Rg+j/ih+0+12bbvz+i0j9HraO/HGXtvzTU6z9g0vs+v/wkv25S'
                    '079e7Um/nz2EvtTL/z6GUnc/PLN4P/UQtD86/Ou/aN43Pq4Rdr6VcdQ+SzW0v4cf8T9UTti/'
                    'BwkvP+cFX7+2Xs2/aVt6v44gSz/EDBm/4i7PP4c/pL7xeLS/Hq7mPgCT3b9wGO4/S9UwP2C+'
                    'zj/M/tY/6l+3v8T9yr+0G9M+rMmYv9MrFT56iKE/TmmOv7ijGD8Qkpw/UKJPPg7WtD/8PJe/'
                    'jELYvgx+vz5nB309Gse9v3/ZSz9tfi4/CfeYvxXQmz92fd+/hLzevxTqL75IbfU/ANI0P8XZ'
                    '2j+jcsK/HuSAPkTHiT91hBK/WEk7v1Qjqz/k2RU/eLm/vzEp6j8kqsm/hP1DP1tNTr+dFIm/'
                    'ERWTP+1Gzz/SWai/nTY/v7vwiD/w1u2+acgNP3pX5D/+WMe+B63NvxSl5D8PLE+83IHPv79Y'
                    '6L+CVAI+CrYjPwJApL/AP08/q01SPunmjb/nxgu/gLkRvrUdvL+NfZO/diTrPgR1P79Yc92/'
                    'f4Y8Pw4+0z7/Le2/Xz6jP9+tPD8aqLI+KNqlP3lMVT6Sp3i7N37/viVK1T5L88+/e4h5vvuw'
                    'oT9oJl8/61xtv8yfoj9tJAg9g6hvvyo+5r+NC22/anFNP4MNur+D/pE/Mw5CPuvauj+cRZ8/'
                    '5femv7X1tb9uoFq/Ckbjv/Ca/r9apyc/quDfP9lPLD42Yc++lIxKvznt3L+DiVc9b16aPh7Y'
                    '578cuqG/k5jLPyepEj/zh6+/z9f3v7OXYL+A3C6/KPiBvxwlzD9Wlty+4uKjP1CiJz1HFtO9'
                    'Re+PP0hSfr+cWve/lKepP9mofD+Bm94/bTX6P3i97D61rvW/Fdf9Pw3kdD/WUri/FazaPqJ5'
                    '3L/xzfY/pMsUvzmHoD+pNs2/xg80P2vfRD7vE9k/2LGWvQLBi79bcUm/2B0uPkp5HT+dePs/'
                    'qkjev1VFxrwMFV0+k3GGPiAQqT9lh2I/oQLgv5ZgDr94wE8/OFVnPQi3qD5RRUs/3MJEv/z8'
                    'vz5tcFQ/nAq9P6CN+z9r6aC7mOuBvwhTxT7DotU/jiaxvLMZzL9y6b++qk76Pp8GSL+yyRm/'
                    'sO37vzRH6T1/DLO/X7lsPzs2+r2UZyM/iW8cvyoGjT+cqv2/+0h3P+l8mr+nL/0/KuGyv/MB'
                    'pr45J7U/O8hxP2lMsD8mjr6+bZJBvw+c+r50Xss/rkK+v/OnoL6Hay095YDQv1Yf1T+jmOM/'
                    '6wjfP75W4D9bZqe/siKuPaaGx7/a31A9bUS1vhmqjb+OKwm/zjZZvtR6jT6cl1Q/L57fv5fM'
                    'gr5SkVE/29TgvwkKwz4qD2I+u6FDP7uRX7/QreM/Kf4tvhU4ODzMHMM/qKNcPlD8DL/3pYO/'
                    'JLJWv2OUzL9otsg/9xfxvlVSMj7hpdE/otXVv45cDb4WPkM/OFlFP4q+wj99NJe+P6WAv5cX'
                    'pr9Qr4e/XtLHv1cIUz+HJF+/WEV4vz/ozL/VGZG+Bor3PzHkrz/SsZ4/inRvv7iYOb+B6Q+/'
                    'cUNVP0B6/r9iHK8+SxGEvy/2jz+5NYc/NRWQP8pQqj+OU74/sQ2kPpRdw77X8c2+x7OsPzvb'
                    '2D9tz6w/oZX3PVM+fr8lAIW/E2etvqokcD++PAi+S0n6v8U+HD4odfy/vTQjPt28nz98qLk/'
                    'XnqzvwC0kj+0TmM/zQeDvrS5y7+2c4U/n+p5P62TK7+f6XM9Kl82vXXfoD751ka+91+fP6Kl'
                    'YL9tqOQ9vIxbvtBLmD91Cp++Kge3Ps47M7+FfNK9VRigP/zqoT+UK+0/wXknP0KBcT7G/bc/'
                    'ymgBv4s6DD9dE8C/nDuGv/Sl4b+kIoY/MCv+PxIVHz3Lxeo//pO/P7z2Xz9395w/Dev9vqEB'
                    '4T+Nbvo+lMSBv5Og+7//8u0/F6BtPSAayb8zjbW/FTRtP5JLxL692s4/06LKPoKfNL8atf8/'
                    'pO/sPxLBCb6J+7u/C4kVvwZYgT9ZK7Q/fjr7v6eYeT/Hufs/qkPJP0loKb//xXy/NhuMPZI+'
                    '7z4CNWK/f3gavBWAxD9F0KO/7pSWP5BGMD/IHEI/inP2v1Y0bT9wKty/Tl6SP8Hggr6XJiC8'
                    '7+TEvzIPpj8tblY9HtOCvz5T6D+o7d8/xXvYP/YMxT5QjJE/bUTOP4fyUz/Z9rk/jwDqvx4o'
                    '5T+FPuw/xldwvxMZiL+JSq+/K8zpPYS/7r5NpO8+60spP4Ep7z+0L8k/XvMUPv/avj+B3Iy+'
                    '1SRBv/Yw9D9wx98/ElheP8cgmb8z5Sk8oh3nvxdq077mvrU/j5uMP4PlcTyd4tE/b3b3v1Yz'
                    'jD/Oz7o/0RuDvxhPIb9X9ES/dbaqPvdm7r0eXeK/OLL3v9qksL838tc//8XzP0/qGj+kep0/'
                    '1yj2P/nJDL+2mDy/6zOxPqRIyb7QRte+'
                ),
            },
        ],
        'outputs': [
            {
                'name': 't3', 'dims': 2, 'w': 320, 'h': 2, 'c': 1,
                'max_abs_value': 1.8786430358886719,
                'tolerance': {'suggested_max_abs': 0.0001878643035888672},
                'data': (
                    'gDWfvgDYlb2ANZ8+ANiVPYj9wr6fsXS9iP3CPp+xdD1c/oG+NYW3vVz+gT41hbc9COEJv08G'
                    'Lb0I4Qk/TwYtPbTWN768xAG+tNY3PrzEAT4YDwi/NQ4AvhgPCD81DgA+NKMmvx8d0b00oyY/'
                    'Hx3RPfAu3r7W1Ry+8C7ePtbVHD46qWu/ot2TvTqpaz+i3ZM9fBudvnPMXb58G50+c8xdPhbG'
                    'CTwA2JW9mFwhPwDYlT3Aznu9n7F0vZxAMz+fsXQ9UBWGPTWFt70GwRI/NYW3Pb58YL5PBi29'
                    '4KJbP08GLT2sMA8+vMQBvgtv/z68xAE+ADVZvjUOAL7w0Fk/NQ4APrfCqb4fHdG9C2V4Px8d'
                    '0T0Areq91tUcvlDZQD/W1Rw+YucZv6Ldk72JtZ4/ot2TPZYGTTxzzF2+lk8gP3PMXT7h0ac+'
                    'ANiVvXAecz8A2JU92AmEPp+xdL06gYI/n7F0PQQJxT41hbe93oJkPzWFtz1GFc09TwYtvVyy'
                    'lj9PBi09BhzrPrzEAb5eeVE/vMQBPsCk2z01DgC+ZMmVPzUOAD7W4Ee8Hx3RvXITpT8fHdE9'
                    '4LBRPtbVHL6UTYk/1tUcPhNLkL6i3ZO9dpbHP6Ldkz3l66k+c8xdvm4Rcj9zzF0+yKolPwDY'
                    'lb0kcKI/ANiVPcTGEz+fsXS9JmKrP5+xdD1bRjQ/NYW3vVsimz81hbc9AsnWPk8GLb1Ik78/'
                    'TwYtPdtPRz+8xAG+m52RP7zEAT7gbNo+NQ4AvlCqvj81DgA+qkSdPh8d0b1e9M0/Hx3RPRAu'
                    'Bj/W1Ry+gC6yP9bVHD7rxBk9ot2TvWB38D+i3ZM9y7cmP3PMXb6j6aE/c8xdPoA1n741Db08'
                    'gDWfPqZ5LT6I/cK++4QVPYj9wj4Ouh8+XP6Bvn5h2Ttc/oE+QlA+PgjhCb9LMF09COEJPzrP'
                    'DT601je+q7j5vLTWNz5iUmQ+GA8Iv3QE7LwYDwg/25tiPjSjJr8aHcC7NKMmPzUcSz7wLt6+'
                    'vyBpvfAu3j59Y38+Oqlrv672xDw6qWs/eHwsPnwbnb6Yffa9fBudPg0toD4Wxgk8NQ29PJhc'
                    'IT+meS0+wM57vfuEFT2cQDM/DrofPlAVhj1+Ydk7BsESP0JQPj6+fGC+SzBdPeCiWz86zw0+'
                    'rDAPPqu4+bwLb/8+YlJkPgA1Wb50BOy88NBZP9ubYj63wqm+Gh3AuwtleD81HEs+AK3qvb8g'
                    'ab1Q2UA/fWN/PmLnGb+u9sQ8ibWeP3h8LD6WBk08mH32vZZPID8NLaA+4dGnPjUNvTxwHnM/'
                    'pnktPtgJhD77hBU9OoGCPw66Hz4ECcU+fmHZO96CZD9CUD4+RhXNPUswXT1cspY/Os8NPgYc'
                    '6z6ruPm8XnlRP2JSZD7ApNs9dATsvGTJlT/bm2I+1uBHvBodwLtyE6U/NRxLPuCwUT6/IGm9'
                    'lE2JP31jfz4TS5C+rvbEPHaWxz94fCw+5eupPph99r1uEXI/DS2gPsiqJT81Db08JHCiP6Z5'
                    'LT7ExhM/+4QVPSZiqz8Ouh8+W0Y0P35h2TtbIps/QlA+PgLJ1j5LMF09SJO/PzrPDT7bT0c/'
                    'q7j5vJudkT9iUmQ+4GzaPnQE7LxQqr4/25tiPqpEnT4aHcC7XvTNPzUcSz4QLgY/vyBpvYAu'
                    'sj99Y38+68QZPa72xDxgd/A/eHwsPsu3Jj+Yffa9o+mhPw0toD6osw4+d7cQPnKYgD7Yku89'
                    'qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3'
                    'ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+'
                    '2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaiz'
                    'Dj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+'
                    'cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS'
                    '7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+'
                    'd7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKY'
                    'gD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89'
                    'qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3'
                    'ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+'
                    '2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaiz'
                    'Dj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+'
                    'cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS'
                    '7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+'
                    'd7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKY'
                    'gD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89'
                    'qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3'
                    'ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+'
                    '2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaiz'
                    'Dj53txA+cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+'
                    'cpiAPtiS7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS'
                    '7z2osw4+d7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+'
                    'd7cQPnKYgD7Yku89qLMOPne3ED5ymIA+2JLvPaizDj53txA+cpiAPtiS7z2osw4+d7cQPnKY'
                    'gD7Yku89qLMOPne3ED5ymIA+2JLvPQ=='
                ),
            },
        ],
    },
    {
        'case': 'prior_box_height_from_image_mmdetection_centre',
        'description': (
            'PriorBox with image_height -233 and the mmdetection centre (differential '
            'test network 948921-2689)'
        ),
        'param': (
            '7767517\n'
            '3 3\n'
            'Input in1 0 1  in1\n'
            'Input in2 0 1  in2\n'
            'PriorBox priorbox4 2 1 in1 in2 t3 -23300=2,4.318778702667693,29.598508797978056 -23301=2,13.951268405697492,45.1387095404484 -23302=1,2.0 3=0.12033341719101882 4=0.051435570434107576 5=0.28559455752248686 6=0.14090008723131345 7=1 8=0 9=58 10=-233 11=7.418789105291099 12=15.164117761044919 13=0.0 14=0 15=1\n'
        ),
        'weights': None,
        'inputs': [
            {
                'name': 'in1', 'dims': 2, 'w': 1, 'h': 1, 'c': 1,
                'data': 'KDKvPw==',
            },
            {
                'name': 'in2', 'dims': 3, 'w': 78, 'h': 27, 'c': 1,
                'data': (
                    'zfrwP1SXlb/3YJ8/9LnzvrhoLLyGp1m6ate0vn+1pb5mY/e/8tRwv51A876xw9O/qAcxvy8E'
                    '3D+0luS//GRUP3778D6tI4c/zo8vPxIvdj/JaCc/nxS2vp76gL+kY5o9O2nUv8myzT/CcLa/'
                    '7sJsPr9JED9bok0+ta5kPxrG0j/t6vk/FqfUPz+q2L9pyB6+AaLDv+HKBz2ELzi/vTa4Pjjk'
                    'X787glC/pa3Gvjt+tL/MG5O/jjwdv231Fj9ype6+cfi/Plt7Or+fXqA/ATf0vziJnj71zds9'
                    '2by0PzK5Pz+QOL+/e2TzP2U2Uj9iwck/BW+nv20Ltr8YgIS+UPfcv0YO6T/2kNI/6mPOvxFH'
                    'l74ZD1M+F4Gwv7j0Qz9ncTC/83PQPqIjLz+tlVE/1jd+vsFQ4z8KuMI9WX6jv+SMTr+CMvI/'
                    'SHiovzFI27s8iPG/aPcxvr7C0r4h80y/fpqMPzNmrT4HDsi/RU/+vqJH0T9a3cQ/MYDuvz9h'
                    'gD5WISm+Twjxv39RqT9NRF292tXZvqLL8r8HGuE/uo6DP/4V3D+JUVY/kkKcv/DY5T+Ik548'
                    'Ik+XP5PDMb+Kw/09sqsgPx1ro77GKvU/pTFyP8rF3D9uZfQ/RkIEvy0Ptj8Ng2E/G9T7P78u'
                    'VD+dXKQ/j45Mv8QQib8QYNM+qeS5Pzwijb//cbK/ymjrPxVM+L70baa/WkDEP4eKg75TxLO/'
                    'Y4WTvi8aij8t2SW+1SssPyFy37/Qzwi/U1oZP5RxvL/LIhI/fv5oP1r39T8+A7C9Zdsbv5wu'
                    'kr+Ce5w/ieOAv1IUar9c+cI/TriqP7z4xb+akP8/IgLdv9qNSj8/Avi/XtTyP3NSjr8k4w6+'
                    'atnCP/WTnL7m4CK/LVK+v2NMxT2OoX8/1XhKvzkD6b+NtLo/dmzKvmnT7j4jopi/l4jJPwax'
                    'GT9j2Xe/zG9nPZau0r4Chlk/89kJPqQ/hL+YQYe/HHzkP/89Iz0wqvk+Gcspv62JXD9/L7i/'
                    '0KMFPwvKDL8rcz8/+ihvPfX5RL8KVNW/q+H9P6uo/z8f46+9s63yv83+9D6NJJI/vBzrvxZZ'
                    '/b/H3zA/MfOvPwSTPr4mgZ4/Smd+P0xTRb/OWPQ/dHtMPwIuLT2GYcO8X06mPoCquz/rWbA+'
                    'K0DGv8Hqkj8AoEW/TQmVP0Ce4j+Qt+a/t2C0vPwtDr+AeF2/hmCJP2fFbr/+gIo/XyrWv9Nv'
                    'eT6W05e/c1nZP7ycZL/8Ad8/cEY6vvU+sj53CH8/IkszP4Isj7/Pmb2/WU59P4rxyb9/YAI+'
                    'IuRfPzbJvT9cgYe/yEpWv5bVUL9Yabs+PpvbPpnIer8ZpIa+hePmP4wroj+RIxK/Ca+XP3yi'
                    'ET8g+rY/c7v2P/EUzT6dKIE/IU83vhiXo7/sxvc/KOFePjI98D6sGI4/K1sMP7IKfb+OgdY/'
                    'PjPRP0thET4KHo0/MJSev22/fL+6nec+qBACPlAQp78vEPa/AU3PP7MR7T9Vjv4/X7zSP1UL'
                    '/T8pi7w/BSKzvmgzub8eznS/RoyKv521Tr+gPV+/qlyNv/bycb/hHTs/l9lgPsnjsz7KJ5A/'
                    'qeHuvymvyr9sUiw/AZ+WPbCa3D8V4se/qB/rvgZp/r+j1uw/wA88v6PsqT6p0c6/pFlovxj1'
                    'uz9jdae/FB+OPotxab88uTe/UtbLPyt1TD6hZ9O+ouAdv46+M725vr69/ueRPiWbZz/iAeY+'
                    '2ofrv8u+qb8VBKq/HvZIvia5xD/JDto/fxL8P8PSBb/8tbk/gdKKPnpxJ78gUkq/Kdhpv3kJ'
                    'ir6NPLw+oM2sP9zUAL9RG5w/XGTOP0Yl8j+UTD++9xGav1QDKL812I8/vAMRP4WGdr7CEwQ+'
                    '1I7LvBnC8z8EYVI/KiXWPzXpRD7y6tK/1hyUPktfob4g4LS/4bTAP8r6lr9+U8w/cxbBvuUG'
                    'x7x4yTe/1Yemvmixyz+g6Yw9f9y/v5qB/r5nqzq/H9Hcveyciz4QoNA/pjfKv9hGED50NqU/'
                    'Ir0Nuy6onj+uoay/owSev5uJ1j/I3ay+Nk//P4kIwr+xlOQ+C4qwPfTegD8AgNK+tdrzP/5u'
                    'rr+lzR0/sT2Sv2ZzhL43MBq/ijjfP7I8b7/oqZa/BcK6v1M48r8lPeQ+wdWEvi7Q278Ea6e/'
                    '81wMv9DxOb+wvde/xM/+P0J/3L9KOvk/xP2Ov8vdjD+0yEq/REzkP8JGLL8EzdI/7nutvkp7'
                    'WL+N/4c/vnPRPqggmT67agc+GMGhPCwb1T/qIak/YKPJP4UMF7+NsOk/4MhJv3n+zr9Kedq9'
                    'Wo2zvzQzkL9IVbQ/YR+fP6sv0D/MWpC/ryScP+evKb8KSgS/Uh2vP+KeuT4psIW/wWwVP5q+'
                    'oj8je3g9H1KpvtogqD94sug/k5S2P4+xhz+Qtwy9D3R3PlUSUz/FKWe9dpMpPisMgr+EQGM/'
                    'qjqFv2x9Gj+zL2C/S7JaPzCvMr9cqNe/U/YPPYFMBD+k01U/xcVzP8sS7D/NLYU/5mjFP9mS'
                    'kj5ZQgI/dt/RPk4PXD/Cjro/ttvmPj1NBb6GdUe/N9EgP7frGL/1NF+/+JHvPlOK5z85Eek+'
                    'OzbWP8fatL+qvKE/Qu7Wv25grT+K54S/l2tJvq76lj8AG/M/5nWPP3S94L97ID2+rtXbvkro'
                    '1j8lkW0/CiSUvj6US788pKM+zC/AvwSEqD7H5ri/dtazP+ce4D+SAYI/a5vVv65E+j/JS5O/'
                    'CnoeP3yCsb5DfoM+wqqaPvgAVL8JLtI/D6+bPz2jqD+SsZm/STH+v8dhtr9Eg+M/oannv+QG'
                    '9r/uYS6/Gr+iPopv8z8Tk+W/CeEaPqgeh78enay/DGjlP2Cwqz8dV8I/QoPfPyfMuz9PSs0/'
                    'ysp6Py7znb/stko/WJn2v1t35T88boE/syDvP81YE7/ie38/HFzEPx6Chr84e7S/KjTYPqEz'
                    '9z+K7Mg/ojamv/bB8D+yGU2/os4ovto+z7+FwXS/ydStv3uFzr+KSbi9FC2ePyJI/r7AQ1U/'
                    'kt7yvx6Z+L0y+us/RPtDv/CTyz6SaDi/r1Ksv0jDkj/Lwv6/rMCrvgxOUT4BxkW/aZNmPt+e'
                    '+D+cMYo/F7gUv9c/Jz/Ue+U/JFdhvuWeh7/oUcG9Q7LqvrPVor8ACP8/hGqiveusG7/GRwY/'
                    'gVKSvtF8lj+m4qG/5VUGvs58tr/vcaW66XXnv+G1279GEZU+4kFmP4FXWj9ndGi/NFYKvxaM'
                    'NT5fkIW/M0vtv+jWW76WFTW/SVAIvUG0o79ifTM/94iCvtqDXr/Z84A/nVdhvxGhTT/QPIs/'
                    'I/woPrBe1D+CK+y/mVu1vJCrZz78eDI9AYHev//fcr9zsJc/DPkTvhXilr0XXhs/pRXdv3hi'
                    'v77cPui/25ONPg7jPr/QdjM/R6X7v1I0az+0pLC+lwv7PyZpsz/n5qY/TVCovyvb+73UR/O+'
                    'leDKvyVBmb8dYd6/ZHc3v81BEz/AjWe+sxvWPqbAXz6xwaG/CPYeP1deLL8b15e/pT6/P/Q1'
                    'yL9b7he/4p5Sv/dhHz/ONv6+v8b4voml+b+zM7m/O3jSPyvcOD+4e8S+BHPFP+HBPD+dAMg/'
                    'HL5Cvt1N1j8CBSk/oySTv2a23L8iURa/FWT7PW/aMb/sdOy/p9KZv4oNWD7E8JE+GFurP9+c'
                    'ib9TAx6/aDIOvzmB778MUaG9yxm3vjwRv7/5Nlw/B1efv+MtsL+BdLW/7mlLPmuCnj+5kpw+'
                    'yZ3KP7saXz4Sbky/t5e+vyJ3EL/3Ut+/Lq1Bv1H+lT9Uqp2/bXhmvxjROj6+iL8/+mi1vnlL'
                    'mD6vCaa/qBIpP8ygvL/hfIi+80SCP2Gn97+R8/Y+RW6lv7hE/z9gFcg/WsVUvyz11r+KvOK9'
                    'BnWPv51XuL883lS/Hk5cP9Dl+L8Xw8+/YeC3vToFmz9n6N2/BQNFPlJEdj8zWUS/a3c4vlZd'
                    'kj+5vbM/FB61vzJOzb8x5C6/fHeSP31KiD4dLRg9FYo1v8h06T8RhIO/xGYDvqXTTL/YJV6/'
                    '29xDP4Qzxz6Yp9S/o62bv58Yoj1bVKO/O5YsvxuWhr9TPkg/qJChv0Gqkr4hxNG/5cz/P5ZY'
                    't7+Vh2+/T2wBvrmBgT6T2a0/B6PrP4MO9z8qrPW/d1vEvzmc2j9GldS/OGRDv9L2Cz/2dAE+'
                    'KNh5PgMmZb+XXso/sNzWPk7/Nr8CB5u/+k4vvmhXBL/bY7q/LBnWP+Xv4b+vR8g/CJLLP8Ds'
                    'lD8VAIY/SKmpvzkHWb9sKZC/Rvm3P1wmBb9ZP4G/f+WkP+/DZryKpce+NZ+SvzJ9ir+ORq2/'
                    'QXrav4IaGL86GLY/L1GaPvuONz/gF6O/3i0Vv3nhg78ig+8+w3lHvwz24b4ga2q/X8w/PgBE'
                    '2L/y7x4/yHG8Pz+ULz4Xsyq/i+iiv0RQTT6vSJu/31O3v5tY7j5xicY/akqCP+ifs79tk+w/'
                    'wx5LvoPJA7/mxO0/R7nIv17m+j+0fhy/2iHFPs8te7/IKsC/qzoXPxqenb8Y9pm+2ZnYv6Rw'
                    '5L9c1OE+V5zBvpcWP7/Xj0W/P5hXPwdUTz/Ujwy+xC0xPwcUdb7DMv4/a35wPsu8kz8UCvm9'
                    'O3Mxv+IFr79xE7+/reBGv088Rz9p+UY/+VRxP/Q87j/gmU8/xsZdP+q8nz9fdN6/6brpv/7I'
                    '4r79EcQ/jj6gPgIXGL8wXYy/iXw/vzDhez82SGA/iZL/vz+0wj4YcrK/DV6dPx3CnT+6Spe/'
                    '0g24P+7McD9BbqU/ttyov4DZrL+Vv26/mXLaPzl76T+ddee/rqDpP+JY5j+IVrM+AzjTP64Q'
                    'wz8vk/W/jHTtv4WpIj/BLo0+JQz6P+zp7b/HpLG/zS6HP2q24T9dGZY/yLYKuSQopb8afDO9'
                    'PEXgP+qklj9uZNC9M9/6PxaG1r8ezz89x9WdPxExmr5OEPY9zA3wv5bKoj+XRTc/kLbcP45+'
                    'ir/8R+a+kO9LP0UIhT8d4i++kfL2vwdEOT+Tfc8/gE/av7y4+b9e8fO/V7GMv4oavr+oZOW/'
                    'CiClP2GRFL9DeLA/LxqaP1NBL71Wo8C9QtLDv9bnob8IHYQ/+qrUPgVhoj+h0pA/y4Esvw/d'
                    '8T/nByk/acClvhSH4T5n8aU/tAxsP5QkqL4ng7++i1oXvwz0OD9NH4O+futyOy4k0r8OomU+'
                    'kLhtvzb/bT+1Zu6/AYeaP+2bYz/ky8s/uI6mvtRtnj9ejks/X9TlPxcJmT/cU+i/qTSfP93R'
                    '1L+OPag/uwcOv1VCZj8a5Tc/cpv3Pz9z9D/htY4/7r9bPxOO2b914NA/fKqjvy6TVb6DcNu/'
                    '5wl0P7+rwL1W4d0/M9nYP64D379jbxa/cmjYv3Sjsr+BPx+/G6Pjv3c7sL8HqJe/jHbOPzcm'
                    'e79x/VE/zNT/vzqqwD6Iqli+s3U1P1tMgD4pm1I/Jwi8vz6Igb6tImg/tuj5vnkq+D+atg8/'
                    'dPS4P83G+T8x9L8//qo1vt9eUT8NbCw/mmqOvubPSD6SxeE/3Eubv8WMy79668U/52owPYyd'
                    'Br+2i6q9Qy6mv7YRjD92f7m+7u3DP7FJxb9VTly/imFDP++y2L9JLaQ/7s6SP0iSqj882oC/'
                    'cfycv6oukr+29Zw/bH4Ev9Qoij9mZn89dDbbv6B2/z5zDuk/chSXP/Ti8b/Hepu+DdxQP5jK'
                    'tb5DYJm/W/3XP4+flL+8a/Q/0puAPvG2vD/7VHQ/tdJbP40ysb/5ueI/SlLlv63UmL+HvJ4/'
                    '8WKfPtRmBj5SW7A/jPSyP96hO78Lmei/qoT3PiUrvL+k+IA/2wRnP1Jp7L8yqYc/4NmVP5jv'
                    'yz9ra7m/VOpkv/GKFD+J1uS/NVKjP9Zzmb/SidG/5twSvx+wuD/2gIO/P6xOvy+C479+Flu/'
                    'qmWvP1MqEb91n9a/+o33v1XtdL/vRLc/hhWnv6xAwz4+0YA/RvtJPzxTo74dKO69ZuPdv3tU'
                    'PD8Kce8/fQZwP8DbfL9nu746ymkAP46dfr9ArOe/JwlRP9LblL5qSRU+uCeuPx66ND6ffoM/'
                    'Ys4XPrOpp7/O5tY/lQmDv0EpEj+15gG/QqV3P+y/5zwVYXI/AooAPpjKU78E8WE/jFtTP4V1'
                    '6T/+et++YX6uv7s9QL4mxZy/jCjfPiJEHbxyssY/xNvYv4/H/z00buU/pXiJv47p+z+nb9s/'
                    'W2LRv9h2Hr8ceeG+G4yWv/cdur5BpJ2+6evtP81s+z9W+/S/4cqwv26j1j9xwXc/z6Tsv+TS'
                    '+D+Tzke9WMCsv3O2lL4uM38/KiUDv1DhmD82gGu/oKh5P7/nRj+db5a/XQcmv7bEpL+M/kw+'
                    'LEmdP6pX6z9KfX6+FgWzv0r20T/K5MW/oF2Kv49Rzz8vFVk/vZINPzOdAzxfiYm95Eymvx4l'
                    '6D9vS0k/i6FRP4Zk37+uf9Y+BXZDP5dV6z47GtK+iKNXv/zLur9TM8S+MaprPZsg5T2/U7c/'
                    'SMjkP6c2Mb8NWD8/iiv5P0ufTz+uN6+/mPcuPwD2qL93eOQ/dkWpvgcluT/n3H4/AJyfP2Tz'
                    '6b2uxdA/f2vov/dGer/jS3m/n22nvy9u8b/pjc2/p56ev/2sj774jai/gIy0PmjAmr/e0t4/'
                    'AclCv9dX9r6a8fs/GJrwvyTvdj8WP7O/ERfuvuhe6j5g7MK+i24zv0cvvz9CXZ2/K5+EPzIe'
                    'zz3e0+O+ph2mP0HQqj+atti/7ebGv9RIGz/BDvy/jOOavtAX6z/gUxW9NmpqP/ymhL4HJES/'
                    'a8ipvmM9gT9IdVQ+txeyPxpC275AK88+e2ebPZf7YD9+8cg/lMXEvhJI/T6dRLO/F2yeP1uQ'
                    '4j2rJYe/1lGSvzo3IT+Nkk4/peQBvvN/IL6FSSm/rOpfvu0u1T4NwsI+0nU7vhmBur+bpsC/'
                    'W1RvvzNoA7+m2/m+UeatvttY+LzOpPy+yhvjvyxA87/lRmU/TMwEv1dnvT83aB48pTmvv+fK'
                    '07+JNA8/g2CWPpc48r88vkQ/JL6zPx+EoT8Ok42/Xi+kvkWuur9ItJi/NPjQPh4Bvb9qE8G/'
                    '1Sb8P7l1uD/zWwW/vdfkP0ua1j/HsLw/e4FSv5jM7L/o7PS/I8wov2j7uT5i/KK/bo4Ov8y2'
                    '5T8LRCa/BwPQPLCVET9adqo/2iLWv4YygT9EOSI/qXRyP44a8L+YOMy/lUP3v2J/nT973Z++'
                    '4iodP7FhtT9QIN8/QXmJPvZ6x77dGNQ/mbc9Py6TWj+CcC2/WeINP03d8b/5FOA/HnIlv58b'
                    'zb/JRri/qF2rPi3x6z/kqP2/CESavt/Zcz2a8VA+oZO6Pu/1kb+Hv7Y+X0w2P1U/uD/Swsc+'
                    'jSqAv4zkA7+votq+p/XBP1YA9D/J16c/rpGRP/vu2D9VuKq+u1nbPsGHlj8nldI/kKacvzUH'
                    '8z8VWOu/i3KPP2q4d78qNsc8yINTv5oUOb4WKte/V/Ggv+c81r/tV5G/94ZOv9LCRz+/T6e/'
                    'M1GgPghg6b/vio+/kwALvxKQyD4jxrY/8WIEP5ChDL556X+/Vsp6PzWKKT7qrF6/pxLLv3nU'
                    '6b8K8Ny/f+nvPj4DSD6b5oY/daC8PTwcxD51NQ6/kkTjvwivx7882KS/zKh5PgH7ob1DF2w+'
                    'csgHP9Xa476f+0w+WCbsP5ZY2r/tKEk/VpjDPk3jvz84Jl+/PID0P0wKNb9Rghy/QYXmvxu9'
                    'tj8XFKg9+DaSv5J5mD4f59a/S4uwv61MCD++w7K/clwrvoLb9L+HXS6/wBmPP0l09j/86+U/'
                    'TM3fv50gwT4uzay/bmaQv/By4j8mEz6/konOv9Qfbb46KOK/B3JEvyt7hj/juFk/pc/jPxXG'
                    'Rj0Xgdo/eBvNv1MR1jz6lVY/BqSpPh2w07792YK+aP2Hv0BVwD8opH8/FEyPP/x8pj/1I4q+'
                    'UqWRP+VYQD+uCXi/SX/fPwkOSz64Zew/XavHvypTj7/XuXo+HqhOvxs/O7/EE6g/Sn9MPVJ8'
                    'sz34JIO/kRNxvnyqyj5q7Aw/TMHePutrl78N/b6/G0PgPyc/tr9NBbq+Xk/6vy2J975nf1o+'
                    'OIjTP2FA2D5hFKo/bXm5P/xWgrxavG0/Y3RqPx3daL8C/aK/Qmv+Px8tqj9XMH8/HCO1v4wm'
                    'mz8vxTS/r/53P73v2L861OY/tsEBPnb2YD/S7sO+cv/2v6Rb7L+eDPG/3zIbPxiEpz9+3iw+'
                    'xSTCv0KQ7rv2pbM+IaVPP+R1qT8BRZu/DYqtPe/m/L/lZ5g+qrRAvys1/z+6jxG/P5DuP1h3'
                    'ur+5H7A/tDmUv6fWTD+iWxu/pez8v4RszL/tDlM/eOyRPzwgoD4jZUM+zMqiPnWm6T55mm4/'
                    'rY6wPnYS/j6aB7i+axqQP7Mq3j44P4I+cKewv9pVxb9zb86/uIsjP304bT/ESqC/3u7WP+bM'
                    'KT8qb56/nq0XP5jvmD8dtNA/2SK0v76RyT9AGqY/cBiCv40xcj6h2M4/mp/2P8zt0j9K0S+/'
                    '07WBvkTdxD70b9a/Ej3Gv8lMS78qsuU/tvOBPx8G7b8sEp+/aQEUP0ib0r+k8nE9sR/9v3/C'
                    'JT+WLcS/TfSnvxKT4D88cTw+LmDqP5I5nr98LHk+LDvbPzgd8D7er6K/9zY8vxQ25j/Msru/'
                    '3iWzv5Iv8b/cqOW/51+2v2Wx4T82E04/32vbP97fjr7NwAK90QenP1cwBr+2oeI+EN1lvzu2'
                    'iD5HsYu/dJJXPytSk75t2E4+Gcy4v070Gz/GwT29XO06v4LShT76WtU/LyrwvlS6Ar5MSwk/'
                    'ml5rv34Uxj+ejqo/jaf4P2i0+z5liru+u1V2v0Eq7r4547M+mMMiP9WdP74Cbiw/5C74Py71'
                    'tj+YrqA/w1pAPw07aT9J5YW/hGqRv5UH+L+J/NE9JqTKv2Fdbr/6QRa/32G/PwzXzz/En4G/'
                    '6Xv8P2BX/b76QJM+KYvrv+NmGT+/C+i/t/KGP0YlVb9ShqK/dVKQPlvD975cdO+/53vvv/Fg'
                    'oT+XH+o+HOmZvSi78j7/6oW/3VIRP8fKY76Na+a/UV0iPlIKZz1XB9o+d4PCPznz575WSnC/'
                    'Km9Zv05U5D8CP2w/nGS0vzCSm71LE+S+FFaqvhc4Lb/jxIy/RJKDv8cWpD8f7Z0+f6uLP5lA'
                    'uz+oqv6/HWkgvhZ29j/Bb889Si8iPmQn4r4uo9u/hwTnP0Hw8D8MI7i87yqov5t62b80udg/'
                    '7zf7P0LMAD8oEIC9rusPPgQJrr9Z1yU/QiX9vf+jtr//Bcw/Q5KtP2qqkT6eIRy//q93vq5k'
                    'w79UV6w/oNweP8fTrr/JwhU/nZCgv84vSr7i96m/KMedPrQ3cD+KGQg+cGKNv+6l6j4KQ8c/'
                    'ckiGPzBDg7/RcYW+mr6hv6l967+bREy/Ooq/vwYoob/igmk/7hK+vh5vmj6Rx5E/HUocP9hu'
                    'fz9CI6W/FbsRPwEJl76ywkw/BruMvt8Adj9OTaW/01s8PW8s4L9Pr0M/QJ3EPOzG9T72X76/'
                    'bvOovRuYpb95N5G/PAZ9vcdWzb4bnvU/KTmkPz/S0D9z1q0/U+YHPwQZO7/zfpe/q9FjP2mp'
                    '5r9SasE+IY4EPypIYL4bvKm/mVTqPa/i0j/AcFY+TW2FP0UYDD/cRVg/shryPa2e9b8/Qm0+'
                    '0Bq2P9pVgr83IJc/BUPbvgQY8T/afkE/0sr8Pv+O478ZDI8/C0BQvwatq79UksW9RUwlP4Db'
                    'lr8txyW+ppLLv6rAKj+wmsw/SdPFv/ne37/tkbk+A97Uv6FABz+PWrY/iQv9v7gqED94dVq/'
                    'rdz3Pnau5z8i7TW/HSmquTf9rD9xnJy/BAgVP5ZkS7yDZZY/F+L/v0nKt79Rusm/rTcWv8TR'
                    'qT+nuIo/zM2gP+5D8r4gR5Y+fYmTPi7X5z/688i/xa2ZP/mNrb9R6K+/OGvZv+bGPD9MqJM/'
                    'zfVOvyJYrb/vrjE/GGCRvnQ+0T9Fed0/Xjy3P3EKzz84C6o/6PCAPjV8tD76FlO+PZ7tP4j9'
                    'jT+UJhs+Er/Tvkz4+L/EWs29D0kcP7zBnD9iWHO/Dq/rv8xr+b+0JIO/TLOHvruGTr+Ipdu/'
                    'lXD6v4xb8b9pAP2/USnsv8rtKL+DHTQ/1l3LvlxA8L98vtE/XQ24P9EW8T6nde0+lkBFP8zz'
                    '5j9zQ2u/MF21v1SuKz8rdLY/WRmUvxoZeb/vCBQ9f5+/PxONvz/HzOy/Gtfzv1CztL7vLYU/'
                    'QbGMP5s0yD6dc8q/h5LJP3jlmL9u3CS/i78Av8QrQj8H2ck+ClxuP9VxxL/iqYK/CxqlvvNV'
                    'Vj4WBb6/DxHPvkGuvT8RUQe8L++ZvnrBTr9P500+t0dzv8ZZoz96TYS/53uTv8UhYj/bSeI9'
                    'GX9Iv/5tFr9HTKM/12zYvn1VdD9o4hC+dfPAvy0eYT8XdIM/2AziP8DlgL0XQZE9tzAcvmlm'
                    'gr9XtbS/aSC7vPuyWD/9eiC/0XXov0rslT9sAAe/vvOEv8H3Uj/fOoa/WH3Dviqh+T/YnXk/'
                    'hhClv4E8Cj9uiPM/eMZRP3HcxT1f9bS+G6gGv0wtAj8BEa0/XnrHvqIpBj88Ocy/H2P7v70H'
                    'fL8ChtO/AqvqvxwZB7/6hvc/pJfaPgtpQ7+38vs97UG9vrgdsL8x4qQ+UsnwP2UJBD4C0ke/'
                    'DBFEv7zfqz49AV8+lprfP6bKtL87yns/Yz+YvyJzTDweAAG+gRPvvXDdYb/PCra+9SXUvzxn'
                    'rD/RAks+SSnzv2NSkD+Eqek/zh4mv3hYzj8iAO8+0j72Pxxdor9nu8m/rf6GP7+8mb+MRO4/'
                    '/8Vtvy7G7T/VrzO/H6nfvsmh8b8lvsa/rT/5v2cnx7+YxPk9WeK+v5lGr79I0pm9n3T5P38T'
                    'ur7owE89wTzNP7BwjT+VWaq/suU7v57z2r+oQ74/w0TyvS1bD75szs6/rOXAv97wjr6R+zy/'
                    'XIefPSMXL7xgkvG/SsB/Pj41qr8Tu0m/V861PjxejT+8hLe/fHFFvgl8wb4wSg+/9o8lvzs7'
                    'Hj9VXTg/b02zv93Wib7GM4A/zC+bP6tp1T8cUR+/1+DRv9jB47/xpwQ+1h2EP5pOHT/Gotw+'
                    'gJvmvqrN378Do6M+uDK+Pkmo278zgb0/75u6Pil/ij0BaJ2+/mEGv2M9V7/9Ini/1RqAP8M+'
                    '7b3i9/e9KrPoPg+4UL57hls+5YSDvxT86L9BqoC/5m/fPptU1j8BrCu/pQWivkKJtr94rLA/'
                ),
            },
        ],
        'outputs': [
            {
                'name': 't3', 'dims': 2, 'w': 32, 'h': 2, 'c': 1,
                'max_abs_value': 0.775159478187561,
                'tolerance': {'suggested_max_abs': 0.0001},
                'data': (
                    'YH8YvS7Lo71gfxg9LsujPTQLib31MRO+NAuJPfUxEz4Dqle9paNnvQOqVz2lo2c9A6rXvKWj'
                    '570Dqtc8paPnPUakgr6hUQy/RqSCPqFRDD8VVaG+bEgtvxVVoT5sSC0/WMG4vtpwxr5Ywbg+'
                    '2nDGPljBOL7acEa/WME4PtpwRj9ecfY9G65SPXM5kj4dSBA+XnH2PRuuUj1zOZI+HUgQPl5x'
                    '9j0brlI9czmSPh1IED5ecfY9G65SPXM5kj4dSBA+XnH2PRuuUj1zOZI+HUgQPl5x9j0brlI9'
                    'czmSPh1IED5ecfY9G65SPXM5kj4dSBA+XnH2PRuuUj1zOZI+HUgQPg=='
                ),
            },
        ],
    },
    {
        'case': 'prior_box_one_input_mmdetection',
        'description': (
            'PriorBox with one input, both image sides given, mmdetection step and centre '
            '(differential test network 948921-3081)'
        ),
        'param': (
            '7767517\n'
            '2 2\n'
            'Input in1 0 1  in1\n'
            'PriorBox priorbox3 1 1 in1 t2 -23300=1,12.470364163027796 -23302=1,2.0 3=0.17303877761904415 4=0.09617444992388356 5=0.2826350119211677 6=0.28790790377410835 7=0 8=0 9=76 10=71 13=0.4634711809445332 14=1 15=1\n'
        ),
        'weights': None,
        'inputs': [
            {
                'name': 'in1', 'dims': 3, 'w': 6, 'h': 3, 'c': 1,
                'data': (
                    'r/F0PydEkj8+3M+/ia6CP9dD/z+KZ4e+OUXsP6UFy7+a0ya9jApPP9SJXz9xuqS/e+5eP56h'
                    'gr+FHP0+Ms2BPwXVBD+yTbc/'
                ),
            },
        ],
        'outputs': [
            {
                'name': 't2', 'dims': 2, 'w': 144, 'h': 2, 'c': 1,
                'max_abs_value': 1.044467568397522,
                'tolerance': {'suggested_max_abs': 0.0001044467568397522},
                'data': (
                    '0TIRvEpCfz1l8h4+RKtzPlF+L728TrQ9zL5BPnlUWT4+FSY+SkJ/PWgNpz5Eq3M+10gDPrxO'
                    'tD2bc7g+eVRZPtWeqj5KQn89nqH+PkSrcz6iOJk+vE60PegDCD95VFk+hRkBP0pCfz3qGis/'
                    'RKtzPtjM8D68TrQ9A84zP3lUWT6g4yw/SkJ/PQXlVj9Eq3M+hzAkP7xOtD0emF8/eVRZPrut'
                    'WD9KQn89kFeBP0Srcz6i+k8/vE60PR2xhT95VFk+0TIRvFD6zD5l8h4+1XMTP1F+L722Jdo+'
                    'zL5BPiHeDD8+FSY+UPrMPmgNpz7VcxM/10gDPrYl2j6bc7g+Id4MP9Weqj5Q+sw+nqH+PtVz'
                    'Ez+iOJk+tiXaPugDCD8h3gw/hRkBP1D6zD7qGis/1XMTP9jM8D62Jdo+A84zPyHeDD+g4yw/'
                    'UPrMPgXlVj/VcxM/hzAkP7Yl2j4emF8/Id4MP7utWD9Q+sw+kFeBP9VzEz+i+k8/tiXaPh2x'
                    'hT8h3gw/0TIRvCsGPT9l8h4+2PxpP1F+L73em0M/zL5BPiVnYz8+FSY+KwY9P2gNpz7Y/Gk/'
                    '10gDPt6bQz+bc7g+JWdjP9Weqj4rBj0/nqH+Ptj8aT+iOJk+3ptDP+gDCD8lZ2M/hRkBPysG'
                    'PT/qGis/2PxpP9jM8D7em0M/A84zPyVnYz+g4yw/KwY9PwXlVj/Y/Gk/hzAkP96bQz8emF8/'
                    'JWdjP7utWD8rBj0/kFeBP9j8aT+i+k8/3ptDPx2xhT8lZ2M/FDExPhz3xD2JtZA+qmiTPhQx'
                    'MT4c98Q9ibWQPqpokz4UMTE+HPfEPYm1kD6qaJM+FDExPhz3xD2JtZA+qmiTPhQxMT4c98Q9'
                    'ibWQPqpokz4UMTE+HPfEPYm1kD6qaJM+FDExPhz3xD2JtZA+qmiTPhQxMT4c98Q9ibWQPqpo'
                    'kz4UMTE+HPfEPYm1kD6qaJM+FDExPhz3xD2JtZA+qmiTPhQxMT4c98Q9ibWQPqpokz4UMTE+'
                    'HPfEPYm1kD6qaJM+FDExPhz3xD2JtZA+qmiTPhQxMT4c98Q9ibWQPqpokz4UMTE+HPfEPYm1'
                    'kD6qaJM+FDExPhz3xD2JtZA+qmiTPhQxMT4c98Q9ibWQPqpokz4UMTE+HPfEPYm1kD6qaJM+'
                    'FDExPhz3xD2JtZA+qmiTPhQxMT4c98Q9ibWQPqpokz4UMTE+HPfEPYm1kD6qaJM+FDExPhz3'
                    'xD2JtZA+qmiTPhQxMT4c98Q9ibWQPqpokz4UMTE+HPfEPYm1kD6qaJM+FDExPhz3xD2JtZA+'
                    'qmiTPhQxMT4c98Q9ibWQPqpokz4UMTE+HPfEPYm1kD6qaJM+FDExPhz3xD2JtZA+qmiTPhQx'
                    'MT4c98Q9ibWQPqpokz4UMTE+HPfEPYm1kD6qaJM+FDExPhz3xD2JtZA+qmiTPhQxMT4c98Q9'
                    'ibWQPqpokz4UMTE+HPfEPYm1kD6qaJM+FDExPhz3xD2JtZA+qmiTPhQxMT4c98Q9ibWQPqpo'
                    'kz4UMTE+HPfEPYm1kD6qaJM+'
                ),
            },
        ],
    },
    {
        'case': 'interp_nearest_reciprocal_scale',
        'description': (
            'Nearest Interp, width scale 1.2 on 50 columns: sources at floor(x * (1 / 1.2f)), '
            'which parts from floor(x / 1.2f) at x = 18, 30, 36 (differential test network 352847-11486)'
        ),
        'param': (
            '7767517\n'
            '5 5\n'
            'Input in1 0 1 in1\n'
            'PReLU prelu3 1 1 in1 t2 0=1\n'
            'Reshape reshape5 1 1 t2 t4 0=50 1=4 2=-1\n'
            'PReLU prelu7 1 1 t4 t6 0=1\n'
            'Interp interp9 1 1 t6 t8 0=1 1=2.0 2=1.2\n'
        ),
        'weights': 'Uq/1vtugyr0=',
        'inputs': [
            {
                'name': 'in1', 'dims': 3, 'w': 5, 'h': 8, 'c': 5,
                'data': (
                    'xGD5v41wED/Ah28/w6+RPpvvhL/cwJQ/+ti2P2yuE79iqvq/rOGuvbNLET/k28W/iSKiv6T0'
                    'GD7QgpK/p9hpvoCHaz8Cq3s+xsSXvwh4zT502Pw/0DQTP9JC+z99P9c/TsS+Pl3Oxj1hVKk/'
                    'qvYOv+HsxL43+Jw/YO1xv5OB+r+JGeQ/pGIgvwlZsD5Hf2W/Pxerv9TwkjzK+II/uTbDvDQ1'
                    '5b/lZLW/FdK1v20FTT+wjpI/YtJ+v24Qpz+HWKW/z8dgv8MJaj8WL1e/nolkvyx0MD7Wr96/'
                    '5KLMvbyfBb619Xy/wncgPxWgTj/1dAk+t44Ivzg99T/jacg/LcunP+i9TD5KhjS/vij7v4h2'
                    'JD+IsIo/NVmwP3Kuur8xJ7A/EOLWvxdizT9q1Kg/uHTvv/ueNL1kp6q+q4Sxv1TdXr718bI/'
                    'Eg+IPyHoTj/rhQC/dWLav69vgj/NVps9SVi6vyHg67/RyGI8sNr+P7O8Nz+Xr5a82MDEP88h'
                    'lD/BdD6/YQ6Ov6YrpT9nCti/DNIGv46TmT4vMJ2/hvgJv6Ti/r8gGSA+13nSv4/kMD+CDOQ/'
                    'Ov4Mv0xo178xveM/y8HwvycXlL4ZroO/qkfYvzLz7L+qoO2+9XQGv987tb6wLe8/22SIvyHX'
                    '/r8hMjg9Eal6v6ZgIz3ioVO+7tzXP86H8z/+YdS/+iOYvqmBb78da9K/1ZKjvi3Gvr+0ba6+'
                    'acuFvukB0r7l+Mu/zbisPqUXVD8+b8g/Wdpsv6CMLL/0nps+Xd76PzRV+L8oXDe/AJSfP5lM'
                    'kz/JnLs+uCjlvlJvEr/9pr0/VPj2v3x6yj+1M8+/Ze+RP80lz79QEOs/K8kkvxYq5b/eyb2+'
                    'Kvz7PWvNTT7zLqG+xkfJPz2KBz7bTfm/Yuc8PyN4Gj5cPUg/m/9/P2nKDb5UFac+5Wxrv+HF'
                    'a78xv5m/SBynvuLtkD+U1bo/KQ3HP9XMmj93fOs/+ebsvwQl5L+fboC/HIiGvwib5D+JY8O/'
                    'mLN0OqEicz+4F54/zhmFP6NxbT/Rt/Y9cFsTPzI25b95Xbu/DELqv3YBzT8='
                ),
            },
        ],
        'outputs': [
            {
                'name': 't8', 'dims': 3, 'w': 60, 'h': 8, 'c': 1,
                'max_abs_value': 1.991048812866211,
                'tolerance': {'suggested_max_abs': 0.0001991048812866211},
                'data': (
                    'ZVRvP2VUbz+NcBA/wIdvP8OvkT6zKP8+3MCUP9zAlD/62LY/EbuNPruQcD++1Sc9s0sRP7NL'
                    'ET/y4j0/F5obP6T0GD6Hmww/fmzgPX5s4D2Ah2s/Aqt7PkKnET8IeM0+dNj8P3TY/D/QNBM/'
                    '0kL7P30/1z9OxL4+Xc7GPV3Oxj1hVKk/+TOJPpD9PD43+Jw/3C3oPtwt6D6QaXA/iRnkPz7s'
                    'mT4JWbA++j/cPvo/3D5rMiQ/1PCSPMr4gj8QWTs85PhbP+T4Wz/JFS4/k34uP20FTT+wjpI/'
                    '2430PtuN9D5uEKc/9q4ePyq51z7DCWo/ZVRvP2VUbz+NcBA/wIdvP8OvkT6zKP8+3MCUP9zA'
                    'lD/62LY/EbuNPruQcD++1Sc9s0sRP7NLET/y4j0/F5obP6T0GD6Hmww/fmzgPX5s4D2Ah2s/'
                    'Aqt7PkKnET8IeM0+dNj8P3TY/D/QNBM/0kL7P30/1z9OxL4+Xc7GPV3Oxj1hVKk/+TOJPpD9'
                    'PD43+Jw/3C3oPtwt6D6QaXA/iRnkPz7smT4JWbA++j/cPvo/3D5rMiQ/1PCSPMr4gj8QWTs8'
                    '5PhbP+T4Wz/JFS4/k34uP20FTT+wjpI/2430PtuN9D5uEKc/9q4ePyq51z7DCWo/boPOPm6D'
                    'zj43VNs+LHQwPsm2VT8JZEQ9Yj2APWI9gD1jxPI+wncgPxWgTj/1dAk+Gg6DPhoOgz44PfU/'
                    '42nIPy3Lpz/ovUw+JkCtPiZArT7/CXE/iHYkP4iwij81WbA/zCgzP8woMz8xJ7A/gzlOPxdi'
                    'zT9q1Kg/ss5lP7LOZT/ZV608EscjPopdKj9y4tU99fGyP/Xxsj8SD4g/IehOP12wdj7JlVE/'
                    'r2+CP69vgj/NVps9HNYyPwlfYj/RyGI8sNr+P7Da/j+zvDc/Pp0QPNjAxD/PIZQ/LMi2PizI'
                    'tj4MVQg/piulP+lVTz9aY4E+boPOPm6Dzj43VNs+LHQwPsm2VT8JZEQ9Yj2APWI9gD1jxPI+'
                    'wncgPxWgTj/1dAk+Gg6DPhoOgz44PfU/42nIPy3Lpz/ovUw+JkCtPiZArT7/CXE/iHYkP4iw'
                    'ij81WbA/zCgzP8woMz8xJ7A/gzlOPxdizT9q1Kg/ss5lP7LOZT/ZV608EscjPopdKj9y4tU9'
                    '9fGyP/Xxsj8SD4g/IehOP12wdj7JlVE/r2+CP69vgj/NVps9HNYyPwlfYj/RyGI8sNr+P7Da'
                    '/j+zvDc/Pp0QPNjAxD/PIZQ/LMi2PizItj4MVQg/piulP+lVTz9aY4E+jpOZPo6TmT7D2hY/'
                    'VWmEPnaddD8gGSA+v/5JP7/+ST+P5DA/ggzkP9xPhz5Wuk4/Mb3jPzG94z9ZDmc/lB8OPpi/'
                    '/D60kE8/BWdjPwVnYz+ADWQ+AwqBPmruLT6wLe8/7uUCP+7lAj9pknQ/ITI4PXeP8D6mYCM9'
                    '3RrLPd0ayz3u3Nc/zofzPzvTSz+gAhI+HdvlPh3b5T6d8Ek/jPscPlAWNz9yZic+TGcAPkxn'
                    'AD6ni0k+5MBDP824rD6lF1Q/Pm/IPz5vyD8sT+M+wZilPvSemz5d3vo/nVNuP51Tbj/F+K8+'
                    'AJSfP5lMkz/JnLs+jpOZPo6TmT7D2hY/VWmEPnaddD8gGSA+v/5JP7/+ST+P5DA/ggzkP9xP'
                    'hz5Wuk4/Mb3jPzG94z9ZDmc/lB8OPpi//D60kE8/BWdjPwVnYz+ADWQ+AwqBPmruLT6wLe8/'
                    '7uUCP+7lAj9pknQ/ITI4PXeP8D6mYCM93RrLPd0ayz3u3Nc/zofzPzvTSz+gAhI+HdvlPh3b'
                    '5T6d8Ek/jPscPlAWNz9yZic+TGcAPkxnAD6ni0k+5MBDP824rD6lF1Q/Pm/IPz5vyD8sT+M+'
                    'wZilPvSemz5d3vo/nVNuP51Tbj/F+K8+AJSfP5lMkz/JnLs+6OxbPujsWz7SiIw+/aa9P8sE'
                    'bT98eso/Y9pGP2PaRj9l75E/Cs1GP1AQ6z9gJZ4+OO5bPzjuWz8rJDY+Kvz7PWvNTT5RsBo+'
                    'xkfJP8ZHyT89igc+P0JvP2LnPD8jeBo+XD1IP1w9SD+b/38/0ROIPVQVpz5y8OE+2EXiPthF'
                    '4j5FjRM/g2AgPuLtkD+U1bo/KQ3HPykNxz/VzJo/d3zrP0pbYz+r81o/poP2PqaD9j5lHAE/'
                    'CJvkPxKEOz+Ys3Q6oSJzP6Eicz+4F54/zhmFP6NxbT/Rt/Y9cFsTP3BbEz/X+Vs/xtAzP6TR'
                    'YD92Ac0/6OxbPujsWz7SiIw+/aa9P8sEbT98eso/Y9pGP2PaRj9l75E/Cs1GP1AQ6z9gJZ4+'
                    'OO5bPzjuWz8rJDY+Kvz7PWvNTT5RsBo+xkfJP8ZHyT89igc+P0JvP2LnPD8jeBo+XD1IP1w9'
                    'SD+b/38/0ROIPVQVpz5y8OE+2EXiPthF4j5FjRM/g2AgPuLtkD+U1bo/KQ3HPykNxz/VzJo/'
                    'd3zrP0pbYz+r81o/poP2PqaD9j5lHAE/CJvkPxKEOz+Ys3Q6oSJzP6Eicz+4F54/zhmFP6Nx'
                    'bT/Rt/Y9cFsTP3BbEz/X+Vs/xtAzP6TRYD92Ac0/'
                ),
            },
        ],
    },
    {
        'case': 'crop_start_minus233',
        'description': (
            'Crop, numpy-style starts of -233 on axes longer than 233: -233 stands for no '
            'start, the first element, not 233 from the end (differential test network '
            '905595-6001)'
        ),
        'param': (
            '7767517\n'
            '4 5\n'
            'Input in1 0 1 in1\n'
            'Split split2 1 2 in1 t2a t2b\n'
            'Crop crop3 1 1 t2a t3 -23309=2,0,-233 -23310=2,0,338 -23311=2,-2,1\n'
            'Crop crop4 1 1 t2b t4 -23309=1,-233 -23310=1,-10 -23311=1,-1\n'
        ),
        'weights': None,
        'inputs': [
            {
                'name': 'in1', 'dims': 2, 'w': 336, 'h': 2, 'c': 1,
                'data': (
                    'fa9BPS2j5j+2MLa/YbXlP0GvQL8GB52+osinP871ub7AIks+xuPxv3jMgT8qPBw+z1ouv+2s'
                    'kz9Lh0m//3g+vuNeu7+zbMa+t9SXvyJkc7/ML4A/h9xgv46hcr0wI/Y/VV7sP1YvZj9+3Sg+'
                    'onZkvwW/rb8QmvA/RKKDPUOtxL8y6Pw+aamNP0Zu5z4LqNU/fLrrvwg06j1rjya+txPgv1W4'
                    'ED9LjLQ/3Fe+PgSpdb/zBK4/nZQbPUtnMj0tjYE/kEO0vx2moz+Qrzs/X/6SP3nknb96z5o/'
                    'ygqev7w+1r9P4LU/J/q4P3jJwD+XHea93F9nv3Ze/L/cNxU/7S9hP7rPqz9rW1+/7c6Rv+Os'
                    'Dj8mMJw/RWbtP2nusr9Tt5G9MxjKP5lGnr7bTLc+9XXzv3ifMT/JktY/plWnP+pixT8zNCQ/'
                    '+UaCvw97iT9en5O/25ypP3Dj379XpqY/tMWrv+6y/779qDu/2+1DPzqSpL+md9S+jwT9v5Y0'
                    'c7/CZ6G+scTJvxVbCD8f5PS+dLNmPw2PHT/+2Iy+bxG8P25OBz9I3J4/kAAiv5LeMj76fpu/'
                    'OAb+P0N5g7+893i/1Ybav3YCeL/IuIY/naRKP4sevr+rdv2+9/OhvqHxKD/VgzS+hTCxPiTr'
                    'rT+z6Gc/iTsKv2ReU77EeQe/3NDHv7nwl7/VYV2/r1M+v2JwP7++FJ0+WYHxP8egjD+CD5U/'
                    '176EP4Ghxj7C29U/aC5CP1Pfujp5iNi/dD89vdEHk787D7y/QrzGPLP2kT/V6VG/dJyJPwH1'
                    '0T36r7O/QRDuP/Nyyb4crlG/xamxP7xGwL9WMm8/b9Wfv0Yt3L5rRIm/b7WuP5gg4b7wCvM/'
                    'jEQAPxBFRj90VbA9151Dv4Tm1b4gwuE/5fuYv9T3+T+qQIQ/BJQPv/DoED/zv/O+1bPyvus6'
                    'eTwbcPe/qqXSvFl18T8Br1u/2Sx+PzJWar4d2ZS/f1zPP2pi97/1NEm/UoD/P8qPc7/3tbI/'
                    'aHDYPrawnD8FcgU/MpkMvxyGhT+ecPK/qtpZvo44A79Mz7u9gKi+v5QTjr/PKX4+TtnlvvZT'
                    'lT/aUdc+8ve4PwDwbT/QiNA+THtZv/vFkD+2s36/7n3Zv5b87D/K4iM+4DuMP6tk7z3qg+Q+'
                    'raXuv5RcoL/H4TI/LISQPuDRrr9hcOc/kPiwv/bOKD1BRba/spZePzQOZb/LUru/XnTov/V7'
                    'pr+PzJ2/CXAXPnOLSL59Iuo/hoboP+TUlz+rtC8/3qawPxSk4D9za/S/tofDv/wWD79iFdC/'
                    'fdPLPhVjdb/tUHG/jMBYvzf4zb8lunY/4EkaP+og2j6Uke6/GnWQvgOmPT9V86+/OCzqvk3Y'
                    '9b+1Fta//yyRv+XLrr6ekRa+AuDEP+S9O7+wAvW/vwanP5lV4L9bY9C/JybtPx25gT+MCSa/'
                    'DlO8v835574YqiS/wra/P9Fkpr4y/tW/NobaP25/+j6bPsS/CQ7Gv5aJC7632dC/DOoGP6Ba'
                    '7j4Jk++/hWadP8PWkj9Jo9Q/3mQuP619RT8OKqy/2MTzv4Ju3r/gze0/+zcVP/PQ5D/9Ohq/'
                    'Z6yCPweE3r8o56q/KTdkv4MaTj6TJWs+BNmEu9aymr5PC5s+YO7uP8S0K74Oyaw/wGTjvzpR'
                    '6r4ey3c+oGr2PjH7f7+DQM6+/t3kP1VsGD/JAq4+K5HevydJ5b+Vw5O/S2+5vxKu9z/tl/6/'
                    'UGAJv3QW4r/uXg8/zSzov2r53L/HEde/KbFpv55hnD7DY5w/VGVuv2gIXr+GIqY/5Nl7PyMS'
                    'v7/E2Zw/v5mpPwX0pL+o/gE/bESbv+xUg79ea8S8xwa2PejBq72Fgyg+FNySvxaijj+1e2O/'
                    'OUvTP/NNeD0MB0m/J7emvxRrcr3XV/2+mRj8PtXnybueE+2/ZouqP/6K5b+Ouqc/uSCgP1EU'
                    '2T+/WCg/vcKtv23bbb51FXi+TIIHPypu87715DM/dJmXvzcrFr9naTE+sCuUvlFEwb8Gge4/'
                    '8eJDP5ODqj/P9RG/ZsnjPxH5nz/YgfU/JO+avxQHu70ByOm+yEHpPmbGf7/ljsy/ko6/vbvR'
                    'Dj9Tie2+ppH5P/WIwL4o/Uy/N7egP0ZwCL7cOWi/GaJav5vx5D/CaOw/IL8VP6aKYr8gcVg/'
                    'lwORv28vNr+/8yo+7nTKvjONGL+/wfI/vNqov7wE6T5OROy/xArRv2d7lL9Lvvs/3NtnP31v'
                    'vD8Qqua/AMs5PysFdr4FLKu+v0BVPwlIRL8lqFw9lAR1v4tn3r4HgQg+OSqvvzQvZb87AqO+'
                    'oj/fvR+amT+EYRI/lvV/PkJfvT8X9Zq/obXKv5im2b49wrm/X0xlPlHSlj7Fn7y/Qj1dP/KV'
                    'Zz7CUp2+LMDVPyM6tj8h3Y6/nLWqvzDB1D+ufK+/jLCDP4r7P79uJQ6/YA5cPvoX2j9o8v6/'
                    'reisvzJ/YT/vIdi+OkhZv6kA7T+IonG/lU5bP/2u7T9GiYY/onBWP02QZD+ZRpw/+EZqvyq6'
                    'AT/cE5s/CcbGP37Jzz+Cy84/8QLOv84e/b43njK+/YrIP1xepb7iunC/EtX1v8xQWL8Vu48/'
                    'KKz1v+qFq79/kUG/Cx4DPl8+DL9a6cM/fsWVv1p0fD4ZPo4/nPXbP844vz/+nLq/0maVP/mN'
                    'Mz9QjqC+3+jyv1X+qb+pcn8/VP3Uv7PYP7+XqXq/4AF8P59SEL8QXNO/06oEv4JTMb/ZOl4/'
                    '4TE4vy5DRj84FR4+64TGP0j3bj8Zlby+ET53vWlo6r3HT74/U1O5v0wtm77y/w4+m52CvibD'
                    'yD5Ho5e7ScCwvuZLPz8Xxi6/6+7aPjMLaj/iG72/irYxv1Gw4z9Ymu4/YRr8Pw466r8oLKc/'
                    'eNzeP6nLzT+TGVw/j9UzP4/gYD+8XZk+zKuTP8Lq/DvsUYy/fLHPv+UG0T9/f4I/jEClv0AZ'
                    'pT/ncUy/I+kKP6pME783WZK/nBamv2es278x49m/NaDcvyv20b/jBas/xOKRPTwqvr+Uwcw9'
                    'lpwuPipYX7xrR5a/Z1qGvubgvT8YHO6+pJaCPLtI3D9Bzoi/fetmPy1fhL3jIZM/v7EPvzqA'
                    'LT4N4Aa/6ne7PwNj1D8p/AY/SUj2PwGgbT9TLak/0xjKP4mRab/aLfk/nW7gvsGtNrycrKO/'
                    '3pikP08EJ7+D40E/sjOQv0g0GL86Ee2+ONmGvyoM7r/TWIo/45TmPz4pjL/2uKy/pw0cv7Kf'
                    '1b+TUxk/K5oGv4Ppfz6Sy88/7SC5Pwfm1z/jv94/NvO3PmXAFjy0vey/0IzLv//6wz24RrY/'
                    '5PaJvi8X/r8CTZO/2BqFP9bjrr8h0Zm/b5xbv/fP3z5ZPaw/BO2Pv9C1yz4ERvU9EtZhvoSz'
                    'pD4l1KA/aKWQv0BDNbxb3c2/VeJYPfv+lD8cQ/8/XB/HvTNHUL/G0qI+blMDv0MYxL87scg9'
                    'UCiZP9ZByD/9yvQ/MnMHv3xLfr+AQse/15iCvqoynT+j3Ie/YfqyP5fRWD8GHpm/4OkGP7Ku'
                    'oz8vod0/MPKsvy3fpD8XPI0/6zaDv0BZUr/rBuo/qksNv6YWWL+YSmE/'
                ),
            },
        ],
        'outputs': [
            {
                'name': 't3', 'dims': 2, 'w': 336, 'h': 2, 'c': 1,
                'max_abs_value': 1.9961035251617432,
                'tolerance': {'suggested_max_abs': 0.0001996103525161743},
                'data': (
                    'fa9BPS2j5j+2MLa/YbXlP0GvQL8GB52+osinP871ub7AIks+xuPxv3jMgT8qPBw+z1ouv+2s'
                    'kz9Lh0m//3g+vuNeu7+zbMa+t9SXvyJkc7/ML4A/h9xgv46hcr0wI/Y/VV7sP1YvZj9+3Sg+'
                    'onZkvwW/rb8QmvA/RKKDPUOtxL8y6Pw+aamNP0Zu5z4LqNU/fLrrvwg06j1rjya+txPgv1W4'
                    'ED9LjLQ/3Fe+PgSpdb/zBK4/nZQbPUtnMj0tjYE/kEO0vx2moz+Qrzs/X/6SP3nknb96z5o/'
                    'ygqev7w+1r9P4LU/J/q4P3jJwD+XHea93F9nv3Ze/L/cNxU/7S9hP7rPqz9rW1+/7c6Rv+Os'
                    'Dj8mMJw/RWbtP2nusr9Tt5G9MxjKP5lGnr7bTLc+9XXzv3ifMT/JktY/plWnP+pixT8zNCQ/'
                    '+UaCvw97iT9en5O/25ypP3Dj379XpqY/tMWrv+6y/779qDu/2+1DPzqSpL+md9S+jwT9v5Y0'
                    'c7/CZ6G+scTJvxVbCD8f5PS+dLNmPw2PHT/+2Iy+bxG8P25OBz9I3J4/kAAiv5LeMj76fpu/'
                    'OAb+P0N5g7+893i/1Ybav3YCeL/IuIY/naRKP4sevr+rdv2+9/OhvqHxKD/VgzS+hTCxPiTr'
                    'rT+z6Gc/iTsKv2ReU77EeQe/3NDHv7nwl7/VYV2/r1M+v2JwP7++FJ0+WYHxP8egjD+CD5U/'
                    '176EP4Ghxj7C29U/aC5CP1Pfujp5iNi/dD89vdEHk787D7y/QrzGPLP2kT/V6VG/dJyJPwH1'
                    '0T36r7O/QRDuP/Nyyb4crlG/xamxP7xGwL9WMm8/b9Wfv0Yt3L5rRIm/b7WuP5gg4b7wCvM/'
                    'jEQAPxBFRj90VbA9151Dv4Tm1b4gwuE/5fuYv9T3+T+qQIQ/BJQPv/DoED/zv/O+1bPyvus6'
                    'eTwbcPe/qqXSvFl18T8Br1u/2Sx+PzJWar4d2ZS/f1zPP2pi97/1NEm/UoD/P8qPc7/3tbI/'
                    'aHDYPrawnD8FcgU/MpkMvxyGhT+ecPK/qtpZvo44A79Mz7u9gKi+v5QTjr/PKX4+TtnlvvZT'
                    'lT/aUdc+8ve4PwDwbT/QiNA+THtZv/vFkD+2s36/7n3Zv5b87D/K4iM+4DuMP6tk7z3qg+Q+'
                    'raXuv5RcoL/H4TI/LISQPuDRrr9hcOc/kPiwv/bOKD1BRba/spZePzQOZb/LUru/XnTov/V7'
                    'pr+PzJ2/CXAXPnOLSL59Iuo/hoboP+TUlz+rtC8/3qawPxSk4D9za/S/tofDv/wWD79iFdC/'
                    'fdPLPhVjdb/tUHG/jMBYvzf4zb8lunY/4EkaP+og2j6Uke6/GnWQvgOmPT9V86+/OCzqvk3Y'
                    '9b+1Fta//yyRv+XLrr6ekRa+AuDEP+S9O7+wAvW/vwanP5lV4L9bY9C/JybtPx25gT+MCSa/'
                    'DlO8v835574YqiS/wra/P9Fkpr4y/tW/NobaP25/+j6bPsS/CQ7Gv5aJC7632dC/DOoGP6Ba'
                    '7j4Jk++/hWadP8PWkj9Jo9Q/3mQuP619RT8OKqy/2MTzv4Ju3r/gze0/+zcVP/PQ5D/9Ohq/'
                    'Z6yCPweE3r8o56q/KTdkv4MaTj6TJWs+BNmEu9aymr5PC5s+YO7uP8S0K74Oyaw/wGTjvzpR'
                    '6r4ey3c+oGr2PjH7f7+DQM6+/t3kP1VsGD/JAq4+K5HevydJ5b+Vw5O/S2+5vxKu9z/tl/6/'
                    'UGAJv3QW4r/uXg8/zSzov2r53L/HEde/KbFpv55hnD7DY5w/VGVuv2gIXr+GIqY/5Nl7PyMS'
                    'v7/E2Zw/v5mpPwX0pL+o/gE/bESbv+xUg79ea8S8xwa2PejBq72Fgyg+FNySvxaijj+1e2O/'
                    'OUvTP/NNeD0MB0m/J7emvxRrcr3XV/2+mRj8PtXnybueE+2/ZouqP/6K5b+Ouqc/uSCgP1EU'
                    '2T+/WCg/vcKtv23bbb51FXi+TIIHPypu87715DM/dJmXvzcrFr9naTE+sCuUvlFEwb8Gge4/'
                    '8eJDP5ODqj/P9RG/ZsnjPxH5nz/YgfU/JO+avxQHu70ByOm+yEHpPmbGf7/ljsy/ko6/vbvR'
                    'Dj9Tie2+ppH5P/WIwL4o/Uy/N7egP0ZwCL7cOWi/GaJav5vx5D/CaOw/IL8VP6aKYr8gcVg/'
                    'lwORv28vNr+/8yo+7nTKvjONGL+/wfI/vNqov7wE6T5OROy/xArRv2d7lL9Lvvs/3NtnP31v'
                    'vD8Qqua/AMs5PysFdr4FLKu+v0BVPwlIRL8lqFw9lAR1v4tn3r4HgQg+OSqvvzQvZb87AqO+'
                    'oj/fvR+amT+EYRI/lvV/PkJfvT8X9Zq/obXKv5im2b49wrm/X0xlPlHSlj7Fn7y/Qj1dP/KV'
                    'Zz7CUp2+LMDVPyM6tj8h3Y6/nLWqvzDB1D+ufK+/jLCDP4r7P79uJQ6/YA5cPvoX2j9o8v6/'
                    'reisvzJ/YT/vIdi+OkhZv6kA7T+IonG/lU5bP/2u7T9GiYY/onBWP02QZD+ZRpw/+EZqvyq6'
                    'AT/cE5s/CcbGP37Jzz+Cy84/8QLOv84e/b43njK+/YrIP1xepb7iunC/EtX1v8xQWL8Vu48/'
                    'KKz1v+qFq79/kUG/Cx4DPl8+DL9a6cM/fsWVv1p0fD4ZPo4/nPXbP844vz/+nLq/0maVP/mN'
                    'Mz9QjqC+3+jyv1X+qb+pcn8/VP3Uv7PYP7+XqXq/4AF8P59SEL8QXNO/06oEv4JTMb/ZOl4/'
                    '4TE4vy5DRj84FR4+64TGP0j3bj8Zlby+ET53vWlo6r3HT74/U1O5v0wtm77y/w4+m52CvibD'
                    'yD5Ho5e7ScCwvuZLPz8Xxi6/6+7aPjMLaj/iG72/irYxv1Gw4z9Ymu4/YRr8Pw466r8oLKc/'
                    'eNzeP6nLzT+TGVw/j9UzP4/gYD+8XZk+zKuTP8Lq/DvsUYy/fLHPv+UG0T9/f4I/jEClv0AZ'
                    'pT/ncUy/I+kKP6pME783WZK/nBamv2es278x49m/NaDcvyv20b/jBas/xOKRPTwqvr+Uwcw9'
                    'lpwuPipYX7xrR5a/Z1qGvubgvT8YHO6+pJaCPLtI3D9Bzoi/fetmPy1fhL3jIZM/v7EPvzqA'
                    'LT4N4Aa/6ne7PwNj1D8p/AY/SUj2PwGgbT9TLak/0xjKP4mRab/aLfk/nW7gvsGtNrycrKO/'
                    '3pikP08EJ7+D40E/sjOQv0g0GL86Ee2+ONmGvyoM7r/TWIo/45TmPz4pjL/2uKy/pw0cv7Kf'
                    '1b+TUxk/K5oGv4Ppfz6Sy88/7SC5Pwfm1z/jv94/NvO3PmXAFjy0vey/0IzLv//6wz24RrY/'
                    '5PaJvi8X/r8CTZO/2BqFP9bjrr8h0Zm/b5xbv/fP3z5ZPaw/BO2Pv9C1yz4ERvU9EtZhvoSz'
                    'pD4l1KA/aKWQv0BDNbxb3c2/VeJYPfv+lD8cQ/8/XB/HvTNHUL/G0qI+blMDv0MYxL87scg9'
                    'UCiZP9ZByD/9yvQ/MnMHv3xLfr+AQse/15iCvqoynT+j3Ie/YfqyP5fRWD8GHpm/4OkGP7Ku'
                    'oz8vod0/MPKsvy3fpD8XPI0/6zaDv0BZUr/rBuo/qksNv6YWWL+YSmE/'
                ),
            },
            {
                'name': 't4', 'dims': 2, 'w': 326, 'h': 2, 'c': 1,
                'max_abs_value': 1.9961035251617432,
                'tolerance': {'suggested_max_abs': 0.0001996103525161743},
                'data': (
                    'fa9BPS2j5j+2MLa/YbXlP0GvQL8GB52+osinP871ub7AIks+xuPxv3jMgT8qPBw+z1ouv+2s'
                    'kz9Lh0m//3g+vuNeu7+zbMa+t9SXvyJkc7/ML4A/h9xgv46hcr0wI/Y/VV7sP1YvZj9+3Sg+'
                    'onZkvwW/rb8QmvA/RKKDPUOtxL8y6Pw+aamNP0Zu5z4LqNU/fLrrvwg06j1rjya+txPgv1W4'
                    'ED9LjLQ/3Fe+PgSpdb/zBK4/nZQbPUtnMj0tjYE/kEO0vx2moz+Qrzs/X/6SP3nknb96z5o/'
                    'ygqev7w+1r9P4LU/J/q4P3jJwD+XHea93F9nv3Ze/L/cNxU/7S9hP7rPqz9rW1+/7c6Rv+Os'
                    'Dj8mMJw/RWbtP2nusr9Tt5G9MxjKP5lGnr7bTLc+9XXzv3ifMT/JktY/plWnP+pixT8zNCQ/'
                    '+UaCvw97iT9en5O/25ypP3Dj379XpqY/tMWrv+6y/779qDu/2+1DPzqSpL+md9S+jwT9v5Y0'
                    'c7/CZ6G+scTJvxVbCD8f5PS+dLNmPw2PHT/+2Iy+bxG8P25OBz9I3J4/kAAiv5LeMj76fpu/'
                    'OAb+P0N5g7+893i/1Ybav3YCeL/IuIY/naRKP4sevr+rdv2+9/OhvqHxKD/VgzS+hTCxPiTr'
                    'rT+z6Gc/iTsKv2ReU77EeQe/3NDHv7nwl7/VYV2/r1M+v2JwP7++FJ0+WYHxP8egjD+CD5U/'
                    '176EP4Ghxj7C29U/aC5CP1Pfujp5iNi/dD89vdEHk787D7y/QrzGPLP2kT/V6VG/dJyJPwH1'
                    '0T36r7O/QRDuP/Nyyb4crlG/xamxP7xGwL9WMm8/b9Wfv0Yt3L5rRIm/b7WuP5gg4b7wCvM/'
                    'jEQAPxBFRj90VbA9151Dv4Tm1b4gwuE/5fuYv9T3+T+qQIQ/BJQPv/DoED/zv/O+1bPyvus6'
                    'eTwbcPe/qqXSvFl18T8Br1u/2Sx+PzJWar4d2ZS/f1zPP2pi97/1NEm/UoD/P8qPc7/3tbI/'
                    'aHDYPrawnD8FcgU/MpkMvxyGhT+ecPK/qtpZvo44A79Mz7u9gKi+v5QTjr/PKX4+TtnlvvZT'
                    'lT/aUdc+8ve4PwDwbT/QiNA+THtZv/vFkD+2s36/7n3Zv5b87D/K4iM+4DuMP6tk7z3qg+Q+'
                    'raXuv5RcoL/H4TI/LISQPuDRrr9hcOc/kPiwv/bOKD1BRba/spZePzQOZb/LUru/XnTov/V7'
                    'pr+PzJ2/CXAXPnOLSL59Iuo/hoboP+TUlz+rtC8/3qawPxSk4D9za/S/tofDv/wWD79iFdC/'
                    'fdPLPhVjdb/tUHG/jMBYvzf4zb8lunY/4EkaP+og2j6Uke6/GnWQvgOmPT9V86+/OCzqvk3Y'
                    '9b+1Fta//yyRv+XLrr6ekRa+AuDEP+S9O7+wAvW/vwanP5lV4L9bY9C/JybtPx25gT+MCSa/'
                    'DlO8v835574YqiS/wra/P9Fkpr4y/tW/NobaP25/+j6bPsS/CQ7Gv5aJC7632dC/DOoGP6Ba'
                    '7j4Jk++/hWadP8PWkj9Jo9Q/3mQuP619RT8OKqy/2MTzv4Ju3r/gze0/+zcVP/PQ5D/9Ohq/'
                    'Z6yCPweE3r8o56q/KTdkv4MaTj6TJWs+BNmEu9aymr5PC5s+YO7uP8S0K74Oyaw/wGTjvzpR'
                    '6r4ey3c+oGr2PjH7f7+DQM6+/t3kP1VsGD/JAq4+K5HevydJ5b+Vw5O/S2+5vxKu9z/tl/6/'
                    'UGAJv3QW4r/k2Xs/IxK/v8TZnD+/mak/BfSkv6j+AT9sRJu/7FSDv15rxLzHBrY96MGrvYWD'
                    'KD4U3JK/FqKOP7V7Y785S9M/8014PQwHSb8nt6a/FGtyvddX/b6ZGPw+1efJu54T7b9mi6o/'
                    '/orlv466pz+5IKA/URTZP79YKD+9wq2/bdttvnUVeL5Mggc/Km7zvvXkMz90mZe/NysWv2dp'
                    'MT6wK5S+UUTBvwaB7j/x4kM/k4OqP8/1Eb9myeM/EfmfP9iB9T8k75q/FAe7vQHI6b7IQek+'
                    'ZsZ/v+WOzL+Sjr+9u9EOP1OJ7b6mkfk/9YjAvij9TL83t6A/RnAIvtw5aL8Zolq/m/HkP8Jo'
                    '7D8gvxU/popivyBxWD+XA5G/by82v7/zKj7udMq+M40Yv7/B8j+82qi/vATpPk5E7L/ECtG/'
                    'Z3uUv0u++z/c22c/fW+8PxCq5r8Ayzk/KwV2vgUsq76/QFU/CUhEvyWoXD2UBHW/i2fevgeB'
                    'CD45Kq+/NC9lvzsCo76iP9+9H5qZP4RhEj+W9X8+Ql+9Pxf1mr+htcq/mKbZvj3Cub9fTGU+'
                    'UdKWPsWfvL9CPV0/8pVnPsJSnb4swNU/Izq2PyHdjr+ctaq/MMHUP658r7+MsIM/ivs/v24l'
                    'Dr9gDlw++hfaP2jy/r+t6Ky/Mn9hP+8h2L46SFm/qQDtP4iicb+VTls//a7tP0aJhj+icFY/'
                    'TZBkP5lGnD/4Rmq/KroBP9wTmz8JxsY/fsnPP4LLzj/xAs6/zh79vjeeMr79isg/XF6lvuK6'
                    'cL8S1fW/zFBYvxW7jz8orPW/6oWrv3+RQb8LHgM+Xz4Mv1rpwz9+xZW/WnR8Phk+jj+c9ds/'
                    'zji/P/6cur/SZpU/+Y0zP1COoL7f6PK/Vf6pv6lyfz9U/dS/s9g/v5eper/gAXw/n1IQvxBc'
                    '07/TqgS/glMxv9k6Xj/hMTi/LkNGPzgVHj7rhMY/SPduPxmVvL4RPne9aWjqvcdPvj9TU7m/'
                    'TC2bvvL/Dj6bnYK+JsPIPkejl7tJwLC+5ks/PxfGLr/r7to+MwtqP+Ibvb+KtjG/UbDjP1ia'
                    '7j9hGvw/Djrqvygspz943N4/qcvNP5MZXD+P1TM/j+BgP7xdmT7Mq5M/wur8O+xRjL98sc+/'
                    '5QbRP39/gj+MQKW/QBmlP+dxTL8j6Qo/qkwTvzdZkr+cFqa/Z6zbvzHj2b81oNy/K/bRv+MF'
                    'qz/E4pE9PCq+v5TBzD2WnC4+KlhfvGtHlr9nWoa+5uC9Pxgc7r6kloI8u0jcP0HOiL9962Y/'
                    'LV+EveMhkz+/sQ+/OoAtPg3gBr/qd7s/A2PUPyn8Bj9JSPY/AaBtP1MtqT/TGMo/iZFpv9ot'
                    '+T+dbuC+wa02vJyso7/emKQ/TwQnv4PjQT+yM5C/SDQYvzoR7b442Ya/Kgzuv9NYij/jlOY/'
                    'PimMv/a4rL+nDRy/sp/Vv5NTGT8rmga/g+l/PpLLzz/tILk/B+bXP+O/3j8287c+ZcAWPLS9'
                    '7L/QjMu///rDPbhGtj/k9om+Lxf+vwJNk7/YGoU/1uOuvyHRmb9vnFu/98/fPlk9rD8E7Y+/'
                    '0LXLPgRG9T0S1mG+hLOkPiXUoD9opZC/QEM1vFvdzb9V4lg9+/6UPxxD/z9cH8e9M0dQv8bS'
                    'oj5uUwO/QxjEvzuxyD1QKJk/1kHIP/3K9D8ycwe/fEt+v4BCx7/XmIK+qjKdP6Pch79h+rI/'
                    'l9FYPwYemb/g6QY/sq6jPw=='
                ),
            },
        ],
    },
]
