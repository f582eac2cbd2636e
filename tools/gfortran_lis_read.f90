! Reads list-directed input cases with gfortran and prints what each item
! holds afterwards, for tools/gen_lis_read.py.
!
! Input, per case: a line "<list> <POINT|COMMA> <records>", then the records,
! each prefixed with '>'.  The records go to a scratch file opened with that
! DECIMAL= mode; one READ (u, *) of the named list reads them back.  Output,
! per case: the IOSTAT= class (ok, eof, err) and each item's bytes in hex,
! in storage order.  Items start as -77 (numbers), '#' (characters) and the
! bit pattern 5 (logicals, from a variable so that it is not folded), so the generator can tell an untouched item.
program gfortran_lis_read
    implicit none
    character(len=16) :: list, dec
    character(len=8192) :: line
    integer :: nrec, i, u, ios
    integer(4), save :: five

    do
        read (*, *, iostat=ios) list, dec, nrec
        if (ios /= 0) exit
        five = 5 + nrec - nrec
        open (newunit=u, status='scratch', form='formatted', decimal=trim(dec))
        do i = 1, nrec
            read (*, '(A)') line
            write (u, '(A)') line(2:len_trim(line))
        end do
        rewind (u)
        call run(u, trim(list))
        close (u)
    end do

contains

    subroutine hx(bytes)
        character(len=1), intent(in) :: bytes(:)
        integer :: k
        write (*, '(A)', advance='no') ' '
        do k = 1, size(bytes)
            write (*, '(Z2.2)', advance='no') ichar(bytes(k))
        end do
    end subroutine

    subroutine status(ios)
        integer, intent(in) :: ios
        if (ios == 0) then
            write (*, '(A)', advance='no') 'ok'
        else if (ios < 0) then
            write (*, '(A)', advance='no') 'eof'
        else
            write (*, '(A)', advance='no') 'err'
        end if
    end subroutine

    subroutine run(u, list)
        integer, intent(in) :: u
        character(len=*), intent(in) :: list
        integer :: ios
        select case (list)
        case ('i4x3')
            block
                integer(4) :: a, b, c
                a = -77; b = -77; c = -77
                read (u, *, iostat=ios) a, b, c
                call status(ios)
                call hx(transfer(a, [' '])); call hx(transfer(b, [' '])); call hx(transfer(c, [' ']))
            end block
        case ('i8x2')
            block
                integer(8) :: a, b
                a = -77; b = -77
                read (u, *, iostat=ios) a, b
                call status(ios)
                call hx(transfer(a, [' '])); call hx(transfer(b, [' ']))
            end block
        case ('i2i1')
            block
                integer(2) :: a
                integer(1) :: b
                a = -77; b = -77
                read (u, *, iostat=ios) a, b
                call status(ios)
                call hx(transfer(a, [' '])); call hx(transfer(b, [' ']))
            end block
        case ('r8x3')
            block
                real(8) :: a, b, c
                a = -77; b = -77; c = -77
                read (u, *, iostat=ios) a, b, c
                call status(ios)
                call hx(transfer(a, [' '])); call hx(transfer(b, [' '])); call hx(transfer(c, [' ']))
            end block
        case ('r4x2')
            block
                real(4) :: a, b
                a = -77; b = -77
                read (u, *, iostat=ios) a, b
                call status(ios)
                call hx(transfer(a, [' '])); call hx(transfer(b, [' ']))
            end block
        case ('r16')
            block
                real(16) :: a
                a = -77
                read (u, *, iostat=ios) a
                call status(ios)
                call hx(transfer(a, [' ']))
            end block
        case ('c16x2')
            block
                complex(8) :: a, b
                a = (-77, -77); b = (-77, -77)
                read (u, *, iostat=ios) a, b
                call status(ios)
                call hx(transfer(a, [' '])); call hx(transfer(b, [' ']))
            end block
        case ('c8')
            block
                complex(4) :: a
                a = (-77, -77)
                read (u, *, iostat=ios) a
                call status(ios)
                call hx(transfer(a, [' ']))
            end block
        case ('l4x3')
            block
                logical(4) :: a, b, c
                a = transfer(five, a); b = transfer(five, b); c = transfer(five, c)
                read (u, *, iostat=ios) a, b, c
                call status(ios)
                call hx(transfer(a, [' '])); call hx(transfer(b, [' '])); call hx(transfer(c, [' ']))
            end block
        case ('ch6x2')
            block
                character(len=6) :: a, b
                a = '######'; b = a
                read (u, *, iostat=ios) a, b
                call status(ios)
                call hx(transfer(a, [' '])); call hx(transfer(b, [' ']))
            end block
        case ('ch3x3')
            block
                character(len=3) :: a, b, c
                a = '###'; b = a; c = a
                read (u, *, iostat=ios) a, b, c
                call status(ios)
                call hx(transfer(a, [' '])); call hx(transfer(b, [' '])); call hx(transfer(c, [' ']))
            end block
        case ('mix')
            block
                integer(4) :: a
                real(8) :: b
                character(len=6) :: c
                logical(4) :: d
                complex(8) :: e
                a = -77; b = -77; c = '######'; d = transfer(five, d); e = (-77, -77)
                read (u, *, iostat=ios) a, b, c, d, e
                call status(ios)
                call hx(transfer(a, [' '])); call hx(transfer(b, [' '])); call hx(transfer(c, [' ']))
                call hx(transfer(d, [' '])); call hx(transfer(e, [' ']))
            end block
        case default
            write (*, '(A)', advance='no') 'bad-list'
        end select
        write (*, '(A)') ''
    end subroutine

end program gfortran_lis_read
